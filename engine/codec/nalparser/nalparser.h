// H.264 payload code: the stream state with its bitstream reader, writer and RTP depayloader, the RTP packetizer,
// and the byte buffer reader. Standard library only.
#pragma once

#include "engine/codec/nalparser/bs.h"
#include "engine/codec/nalparser/data_buffer_reader.h"
#include "engine/codec/nalparser/h264_frame.h"
#include "engine/codec/nalparser/h264_stream.h"
