// H.263 encoder set-up on libavcodec: 768 kbit/s, 750-byte RTP payloads, one key frame a second.
#include <cstdio>

#include "engine/media/mixer/media_settings.h"
#include "engine/media/video/video_codecs.h"
#include "engine/media/video/video_frame_info.h"

extern "C" {
#include <libavutil/opt.h>
}

namespace media {
namespace {

constexpr int kH263PayloadBytes = 750;

// The size the encoder is opened for: a VGA request is placed inside a 4CIF picture.
void picture_size(int format, int& width, int& height) {
  if (width == 0 || height == 0) {
    width = GetVideoWidthForFormat(format);
    height = GetVideoHeightForFormat(format);
  } else if (width == 640) {
    width = 704;
    height = 576;
  }
}

AvContextPtr open_encoder(int width, int height) {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_H263);
  if (codec == nullptr) return nullptr;
  AvContextPtr context(avcodec_alloc_context3(codec));
  if (!context) return nullptr;
  context->bit_rate = 768000;
  context->bit_rate_tolerance = 256000;
  context->pix_fmt = AV_PIX_FMT_YUV420P;
  context->width = width;
  context->height = height;
  context->time_base = AVRational{1, currentVideoFPS};
  context->gop_size = currentVideoFPS;
  context->max_b_frames = 0;
  context->thread_count = 1;
  if (av_opt_set_int(context->priv_data, "ps", kH263PayloadBytes, 0) < 0 ||
      avcodec_open2(context.get(), codec, nullptr) < 0) {
    std::puts("error opened h263 encoder");
    return nullptr;
  }
  return context;
}

AvFramePtr allocate_picture(const AVCodecContext& context) {
  AvFramePtr picture(av_frame_alloc());
  if (!picture) return nullptr;
  picture->format = context.pix_fmt;
  picture->width = context.width;
  picture->height = context.height;
  if (av_frame_get_buffer(picture.get(), 0) < 0) return nullptr;
  return picture;
}

}  // namespace

void VideoCodecs::InitializeVideoEncoderContext_h263(int format, int width, int height) {
  H263EncoderState& state = h263_encoder;
  if (state.initialised) return;
  picture_size(format, width, height);
  state.context = open_encoder(width, height);
  if (!state.context) return;
  state.output.assign(kVideoCodecBufferBytes, 0);
  state.picture = allocate_picture(*state.context);
  if (!state.picture) {
    std::puts("error opened h263 encoder");
    state.context.reset();
    return;
  }
  state.initialised = true;
}

}  // namespace media
