// The video codecs that every media start makes sure are open: the H.263 encoder, the x264 H.264 encoder and the
// H.263 and H.264 decoders. No picture reaches them; they are opened, kept and read back.
//
// Each codec opens at most once per VideoCodecs object and stays open for its life; a codec that fails to open stays
// closed and is tried again at the next call. The process has one object, gVideoCodecs, touched only by the main
// thread (AddParticipant); the frame rate is currentVideoFPS at the time of each call.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// x264.h needs the fixed-width types declared before it.
#include <stdint.h>
#include <x264.h>

#include "engine/media/codec/av_codec.h"
#include "engine/media/video/h264/h264_stream.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace media {

inline constexpr std::size_t kVideoCodecBufferBytes = 1 << 20;

struct X264Deleter {
  void operator()(x264_t* encoder) const { x264_encoder_close(encoder); }
};
struct AvParserDeleter {
  void operator()(AVCodecParserContext* parser) const { av_parser_close(parser); }
};

struct H263EncoderState {
  AvContextPtr context;
  std::vector<std::uint8_t> output;  // 1 MiB for encoded frames
  AvFramePtr picture;
  bool initialised = false;
};

struct H264EncoderState {
  x264_param_t parameters{};
  std::unique_ptr<x264_t, X264Deleter> encoder;
  int frame_counter = 0;
  x264_picture_t picture{};  // I420, frame type chosen by the encoder; no planes of its own
  bool initialised = false;
};

struct H263DecoderState {
  AvContextPtr context;
  std::vector<std::uint8_t> input;  // 1 MiB for received frames
  AvFramePtr picture;
  bool initialised = false;
};

struct H264DecoderState {
  std::unique_ptr<nalparser::h264_stream_t> stream;
  std::unique_ptr<AVCodecParserContext, AvParserDeleter> parser;
  AvContextPtr context;
  AvFramePtr picture;
  bool initialised = false;
};

struct VideoCodecs {
  H263EncoderState h263_encoder;
  H264EncoderState h264_encoder;
  H263DecoderState h263_decoder;
  H264DecoderState h264_decoder;

  // Opens the H.263 and the H.264 decoder for a VardexVideoFormat.
  void InitializeVideoDecoderContext(int format);
  // Opens x264 for the given picture size, or the format's when width or height is 0. Prints
  // "H264\tEncoder\tCouldn't init x264 encoder" when it does not open.
  void InitializeVideoEncoderContext_h264(int format, int width, int height);
  // Opens the H.263 encoder for the given picture size (a width of 640 meaning 704x576), or the format's when width or
  // height is 0. Prints "error opened h263 encoder" when it does not open.
  void InitializeVideoEncoderContext_h263(int format, int width, int height);
  // What a participant set-up does: the decoders, then the H.264 and the H.263 encoder for the format.
  void OpenForParticipant(int format);
};

extern VideoCodecs gVideoCodecs;

}  // namespace media
