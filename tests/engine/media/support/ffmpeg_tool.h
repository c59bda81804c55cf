// Runs the ffmpeg program on a block of bytes, as the real peer the codec tests compare with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace media_test {

// `ffmpeg <input_options> -i <input> <output_options> <output>` in a fresh directory, bounded to 30 s. Returns what
// ffmpeg wrote; throws std::runtime_error with ffmpeg's messages when it writes nothing or does not finish.
std::vector<std::uint8_t> run_ffmpeg(const std::vector<std::uint8_t>& input,
                                     const std::vector<std::string>& input_options,
                                     const std::vector<std::string>& output_options);

// The same with the input given as 16-bit host-order samples and the output read back as such.
std::vector<std::int16_t> ffmpeg_to_pcm(const std::vector<std::uint8_t>& input,
                                        const std::vector<std::string>& input_options,
                                        const std::vector<std::string>& output_options);
std::vector<std::uint8_t> ffmpeg_from_pcm(const std::vector<std::int16_t>& pcm,
                                          const std::vector<std::string>& input_options,
                                          const std::vector<std::string>& output_options);

// Raw-sample options: 16-bit little-endian mono at `rate`.
std::vector<std::string> raw_pcm_options(int rate = 8000);

}  // namespace media_test
