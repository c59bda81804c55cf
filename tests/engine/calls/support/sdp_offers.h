// SDP offers for the call engine's SDP tests, parsed by libosip2 from literal text, and the settings they run under.
#pragma once

#include <osipparser2/sdp_message.h>

#include <memory>
#include <string>

namespace sdp_test {

struct sdp_deleter {
  void operator()(sdp_message_t* sdp) const { sdp_message_free(sdp); }
};
using parsed_sdp = std::unique_ptr<sdp_message_t, sdp_deleter>;

// Null when libosip2 cannot parse the text.
parsed_sdp parse_sdp(const std::string& text);
// A peer's offer: its session part (address 127.0.0.1) followed by the media lines, each line given with its CR LF.
std::string offer(const std::string& media_lines);

// The globals and switches the SDP code reads, set for one case and put back when it ends.
class CodecSettings {
 public:
  CodecSettings(int audio_codec, int video_codec, bool ilbc = false);
  ~CodecSettings();
  CodecSettings(const CodecSettings&) = delete;
  CodecSettings& operator=(const CodecSettings&) = delete;
};

}  // namespace sdp_test
