// The process's video codecs and the order in which a participant set-up opens them.
#include "engine/media/video/video_codecs.h"

namespace media {

VideoCodecs gVideoCodecs;

void VideoCodecs::OpenForParticipant(int format) {
  InitializeVideoDecoderContext(format);
  InitializeVideoEncoderContext_h264(format, 0, 0);
  InitializeVideoEncoderContext_h263(format, 0, 0);
}

}  // namespace media
