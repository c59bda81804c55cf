// The audio codec a call negotiated and the framing that goes with it, one per participant.
#pragma once

#include <string_view>

namespace media {

enum class AudioCodec { kPcmu, kPcma, kGsm, kG726_32, kIlbc, kG722 };

// No iLBC encoder is built here: while this is false, payload 98 (iLBC) must be neither offered nor accepted, and a
// participant set up with it decodes but sends nothing. Every list of offered codecs reads it.
inline constexpr bool kIlbcAvailable = false;

struct AudioFormat {
  AudioCodec codec;
  int payload_type;       // RTP payload type the call sends and receives its audio with
  int frame_bytes;        // 16-bit 8000 Hz PCM in one frame: 320 (20 ms) or 480 (30 ms, iLBC)
  int interval_ms;        // 20 or 30
  double rtcp_bandwidth;  // given to the audio RTP session

  // RTP timestamp units (8000 Hz samples, also for G.722) from one frame to the next.
  int timestamp_step() const { return frame_bytes / 2; }
};

// The format of a call from its negotiated payload type and rtpmap text (e.g. "a=rtpmap:97 G726-32/8000"): payload
// 0, 8, 3 and 9 by their number; otherwise an rtpmap naming iLBC or G726-32 (any case); anything else is taken as
// G.726-32, the codec of the dynamic payload 97.
AudioFormat audio_format_for(int payload_type, std::string_view rtpmap);

}  // namespace media
