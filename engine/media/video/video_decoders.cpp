// H.263 and H.264 decoder set-up on libavcodec; the H.264 side keeps the stream state that rebuilds received payloads.
#include "engine/media/settings/media_settings.h"
#include "engine/media/video/video_codecs.h"
#include "engine/media/video/video_frame_info.h"

namespace media {
namespace {

// Opens the H.263 and H.264 decoders and keeps them in their state structs.
// InitializeVideoDecoderContext skips a decoder that is already initialised, so a failed one is
// tried again at the next call without disturbing the other. In both open functions the context
// stays local until avcodec_open2 succeeds, so an early return frees it. The initialised flag is
// set last, and only if the picture was allocated too.
void open_h263_decoder(H263DecoderState& state, int format) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H263);
  if (codec == nullptr) return;
  AvContextPtr context(avcodec_alloc_context3(codec));
  if (!context) return;
  state.input.assign(kVideoCodecBufferBytes, 0);
  // Received frames arrive in pieces; a decoder that cannot take them so is left closed.
  if ((codec->capabilities & AV_CODEC_CAP_TRUNCATED) == 0) return;
  const int width = GetVideoWidthForFormat(format);
  const int height = GetVideoHeightForFormat(format);
  context->flags |= AV_CODEC_FLAG_TRUNCATED;
  // The cast makes the whole product 64-bit. CIF at 15 frames per second gives 352 * 288 * 24 * 15
  // = 36495360, and a tolerance of 12165120.
  context->bit_rate = static_cast<std::int64_t>(width) * height * 24 * currentVideoFPS;
  context->bit_rate_tolerance = static_cast<int>(context->bit_rate / 3);
  context->skip_frame = AVDISCARD_NONE;
  context->pix_fmt = AV_PIX_FMT_YUV420P;
  context->width = width;
  context->height = height;
  context->time_base = AVRational{1, currentVideoFPS};
  if (avcodec_open2(context.get(), codec, nullptr) < 0) return;
  state.context = std::move(context);
  state.picture.reset(av_frame_alloc());
  state.initialised = state.picture != nullptr;
}

void open_h264_decoder(H264DecoderState& state) {
  state.stream = nalparser::h264_new();
  state.stream->complete = 0;
  state.parser.reset(av_parser_init(AV_CODEC_ID_H264));
  const AVCodec* codec = avcodec_find_decoder_by_name("h264");
  AvContextPtr context(avcodec_alloc_context3(codec));
  // avcodec_alloc_context3 accepts a null codec, so the three results can be checked together. On
  // failure the stream and any parser stay in the state until a retry replaces them.
  if (codec == nullptr || !state.parser || !context) return;
  context->pix_fmt = AV_PIX_FMT_YUV420P;
  context->thread_count = 1;
  if (avcodec_open2(context.get(), codec, nullptr) < 0) return;
  state.context = std::move(context);
  state.picture.reset(av_frame_alloc());
  state.initialised = state.picture != nullptr;
}

}  // namespace

void VideoCodecs::InitializeVideoDecoderContext(int format) {
  if (!h263_decoder.initialised) open_h263_decoder(h263_decoder, format);
  if (!h264_decoder.initialised) open_h264_decoder(h264_decoder);
}

}  // namespace media
