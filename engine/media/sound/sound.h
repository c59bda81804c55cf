#pragma once

// The sound area of the media engine: the call sound device, the sound-file and key-tone players, the device list.
#include "engine/media/sound/audio_device_list.h"
#include "engine/media/sound/nsound.h"
#include "engine/media/sound/sound_device.h"
#include "engine/media/sound/sound_host.h"
#include "engine/media/sound/sound_volume.h"
#include "engine/media/sound/tones_player.h"
