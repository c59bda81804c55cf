// Choosing a participant's codec and frame from what its call negotiated.
#include "engine/media/codec/audio_format.h"

#include <algorithm>
#include <cctype>

namespace media {
namespace {

// Maps a negotiated payload type and rtpmap to a codec, frame and RTCP bandwidth. The numbers 0,
// 3, 8 and 9 decide alone, whatever the rtpmap says; for others its text is searched. Both frame
// sizes come to 16 bytes per ms: 320 over 20 ms and 480 over 30 ms.
constexpr int kFrameBytes20ms = 320;
constexpr int kFrameBytes30ms = 480;

bool contains_ignoring_case(std::string_view text, std::string_view word) {
  const auto same = [](char a, char b) {
    // tolower is undefined for negative values other than EOF, which a plain char may hold, hence
    // the casts.
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  };
  return std::search(text.begin(), text.end(), word.begin(), word.end(), same) != text.end();
}

AudioFormat twenty_ms(AudioCodec codec, int payload_type, double rtcp_bandwidth) {
  return {codec, payload_type, kFrameBytes20ms, 20, rtcp_bandwidth};
}

}  // namespace

AudioFormat audio_format_for(int payload_type, std::string_view rtpmap) {
  switch (payload_type) {
    case 0:
      return twenty_ms(AudioCodec::kPcmu, payload_type, 8000.0);
    case 8:
      return twenty_ms(AudioCodec::kPcma, payload_type, 8000.0);
    case 3:
      return twenty_ms(AudioCodec::kGsm, payload_type, 1666.0);
    case 9:
      return twenty_ms(AudioCodec::kG722, payload_type, 8000.0);
    default:
      break;
  }
  if (contains_ignoring_case(rtpmap, "ilbc")) {
    return {AudioCodec::kIlbc, payload_type, kFrameBytes30ms, 30, 1666.0};
  }
  if (contains_ignoring_case(rtpmap, "G726-32")) {
    return twenty_ms(AudioCodec::kG726_32, payload_type, 4096.0);
  }
  // An empty or unknown rtpmap ends here, so the caller gets a format in every case, with 8000.0
  // in place of the 4096.0 above.
  return twenty_ms(AudioCodec::kG726_32, payload_type, 8000.0);
}

}  // namespace media
