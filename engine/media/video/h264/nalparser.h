// H.264 payload code: the stream state with its bitstream reader, writer and RTP depayloader, the RTP packetizer,
// and the byte buffer reader. Standard library only.
#pragma once

#include "engine/media/video/h264/bs.h"
#include "engine/media/video/h264/data_buffer_reader.h"
#include "engine/media/video/h264/h264_frame.h"
#include "engine/media/video/h264/h264_stream.h"
