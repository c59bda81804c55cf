// The process-wide media settings and their values at start.
#include "engine/media/settings/media_settings.h"

int gSampleSize = media::kFrameBytes20ms;
int gInterval = 20;
int currentVideoFPS = 15;
std::uint32_t rtp_vts = 0;
int defaultEchoCancelation = 0;
int sessionVideoCodec = 0;
int currentVideoFormat = 0;
