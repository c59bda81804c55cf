// The video hooks, empty until the video code is built.
#include "engine/media/mixer/video_hooks.h"

namespace media {

void OpenVideoCodecs() {}

void ReadRemoteVideoHeader(CParticipant& /*slot*/, std::size_t /*slot_index*/) {}

void SendLocalVideo() {}

void WriteRemoteVideo() {}

bool AddVideoToParticipant(const CPackage& /*command*/) { return false; }

}  // namespace media
