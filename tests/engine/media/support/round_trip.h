// A codec's round trips between a participant codec here and FFmpeg's own encoder and decoder there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace media_test {

struct FfmpegCodec {
  const char* name;
  int payload_type;
  const char* rtpmap;
  std::vector<std::string> stream_options;  // how ffmpeg reads the raw payload stream, e.g. {"-f", "gsm"}
  std::vector<std::string> encode_options;  // how ffmpeg writes it, e.g. {"-c:a", "libgsm", "-f", "gsm"}
  std::size_t payload_bytes;                // one 20 ms payload
};

// Frame by frame through our encoder, the payloads joined and decoded by ffmpeg to 8000 Hz.
std::vector<std::int16_t> encode_here_decode_there(const FfmpegCodec& codec, const std::vector<std::int16_t>& signal);

// Encoded by ffmpeg from 8000 Hz, the stream cut into 20 ms payloads and decoded one by one here.
std::vector<std::int16_t> encode_there_decode_here(const FfmpegCodec& codec, const std::vector<std::int16_t>& signal);

}  // namespace media_test
