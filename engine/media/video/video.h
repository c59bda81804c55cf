// The media engine's video: codec set-up, the packetizers and the mixer's video steps. None of it takes or needs the
// SIP stack's global lock; each header says which thread may call it and who owns what it hands over.
#pragma once

#include "engine/media/settings/media_settings.h"
#include "engine/media/video/local_video.h"
#include "engine/media/video/remote_video.h"
#include "engine/media/video/video_codecs.h"
#include "engine/media/video/video_frame_info.h"
#include "engine/media/video/video_packetizer.h"
#include "engine/media/video/video_slot.h"
#include "engine/media/video/video_timestamp.h"
