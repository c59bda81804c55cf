// Local video: encoded frame records from the local-video pipe, sent on a slot's video session. Mixer thread only.
#pragma once

#include "engine/media/video/video_slot.h"

namespace media {

// Up to 4 reads of the missing bytes of the slot's local header from `local_pipe`
// (non-blocking), stopping at a read that yields nothing. Each whole header with the magic sets the video timestamp
// (currentVideoFPS and the frame number) in rtp_vts and the slot, is sent by its codec (H.264 by EncodeH264Nal with
// its marker flag, H.263 by EncodeH263_4), and its data is freed. A header without the magic is dropped.
void ProcessLocalVideo(VideoSlot& slot, int local_pipe);

}  // namespace media
