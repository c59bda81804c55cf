// The media engine: what the rest of the program calls.
#pragma once

#include "engine/media/call_record.h"
#include "engine/media/codec/codec.h"
#include "engine/media/dtmf/dtmf_queue.h"
#include "engine/media/mixer/conference.h"
#include "engine/media/pipes/media_pipes.h"
#include "engine/media/recorder/call_recorder.h"
#include "engine/media/settings/media_settings.h"
#include "engine/media/sound/sound.h"
#include "engine/media/tones/audio_file_reader.h"
#include "engine/media/video/video.h"
