// The account's codec choice for the call being set up, written on the main thread before the call engine is called.
//
// Plain globals without a lock: written and read on the main thread only. The media engine's own settings
// (sessionVideoCodec among them) live in engine/media/settings/media_settings.h.
#pragma once

// The account's audio codec: 0 follow the codec order, else one of the codes below.
extern int currentCodec;
// The account's video codec: 1 H.263, 2 H.264, any other value follows the video order.
extern int currentVideoCodec;

namespace engine {

// Audio codec codes of the settings, the accounts and the call engine (6, G.729, is not available).
enum audio_codec_code : int {
  CODEC_FOLLOW_ORDER = 0,
  CODEC_PCMU = 1,
  CODEC_PCMA = 2,
  CODEC_GSM = 3,
  CODEC_G726_32 = 4,
  CODEC_ILBC = 5,
  CODEC_G729 = 6,
  CODEC_G722 = 7,
  CODEC_OTHER = 8,  // any other payload, as call_get_pt reports it
};

// Video codec codes.
enum video_codec_code : int {
  VIDEO_CODEC_H263 = 1,
  VIDEO_CODEC_H264 = 2,
};

}  // namespace engine
