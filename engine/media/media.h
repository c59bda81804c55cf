// The media engine: what the rest of the program calls.
#pragma once

#include "engine/media/codec/codec.h"
#include "engine/media/dtmf/dtmf_queue.h"
#include "engine/media/pipes/media_pipes.h"
#include "engine/media/recorder/call_recorder.h"
#include "engine/media/sound/sound.h"
#include "engine/media/tones/audio_file_reader.h"
