// H.263 encoder set-up on libavcodec: 768 kbit/s, a group-of-blocks start every 100 bytes or so, one key frame a
// second.
#include <cstdio>

#include "engine/media/settings/media_settings.h"
#include "engine/media/video/video_codecs.h"
#include "engine/media/video/video_frame_info.h"

extern "C" {
#include <libavutil/opt.h>
}

namespace media {
namespace {

// The encoder starts a group of blocks at the first row after the current group reached this many bytes, so a group
// holds at most this plus one row. The packetizer can split a frame only at these starts, into windows of 750 bytes:
// with 750 here most groups were longer than the window (on CIF at 768 kbit/s, 355 of 407). At 100 a group misses
// the window only when one row alone is longer, as often as with a start at every row, while still pictures do not
// pay a group header for each row.
constexpr int kH263GroupStartBytes = 100;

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
  if (av_opt_set_int(context->priv_data, "ps", kH263GroupStartBytes, 0) < 0 ||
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
