// The audio codecs of the media engine: a participant's codec chosen by its call's negotiated format, the G.711
// functions and the small frame helpers. See participant_codec.h for threads and ownership.
#pragma once

#include "engine/media/codec/audio_format.h"
#include "engine/media/codec/frame_helpers.h"
#include "engine/media/codec/g711.h"
#include "engine/media/codec/participant_codec.h"
