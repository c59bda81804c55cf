// The account's codec choice and its values at start.
#include "engine/calls/phone_globals.h"

int currentCodec = engine::CODEC_FOLLOW_ORDER;
int currentVideoCodec = 0;
