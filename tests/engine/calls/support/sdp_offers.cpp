// SDP offers parsed from text, and the codec settings of one case.
#include "support/sdp_offers.h"

#include "engine/calls/codec_order.h"
#include "engine/calls/phone_globals.h"
#include "engine/media/codec/audio_format.h"
#include "engine/media/settings/media_settings.h"

namespace sdp_test {

parsed_sdp parse_sdp(const std::string& text) {
  sdp_message_t* sdp = nullptr;
  if (sdp_message_init(&sdp) != 0) return nullptr;
  // Owned from here on, so a failed parse below still frees the partly filled message.
  parsed_sdp owned(sdp);
  if (sdp_message_parse(sdp, text.c_str()) != 0) return nullptr;
  return owned;
}

std::string offer(const std::string& media_lines) {
  return "v=0\r\no=peer 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n" + media_lines;
}

CodecSettings::CodecSettings(int audio_codec, int video_codec, bool ilbc) {
  currentCodec = audio_codec;
  currentVideoCodec = video_codec;
  // Zeroed with the others, so a value left by an earlier case does not reach this one.
  sessionVideoCodec = 0;
  engine::set_ilbc_switch(ilbc);
}

// Sets fixed defaults, not the values found at construction, so two of these must not overlap: the
// first to end would reset the other's settings.
CodecSettings::~CodecSettings() {
  currentCodec = 0;
  currentVideoCodec = 0;
  sessionVideoCodec = 0;
  engine::set_ilbc_switch(media::kIlbcAvailable);
}

}  // namespace sdp_test
