// x264 set-up: "ultrafast" and "zerolatency", then one thread, length-prefixed NAL units of at most 800-byte slices,
// baseline tools and an average bit rate from the picture size and frame rate, which the VBV ceiling never lowers.
#include <algorithm>
#include <cstdio>

#include "engine/media/settings/media_settings.h"
#include "engine/media/video/video_codecs.h"
#include "engine/media/video/video_frame_info.h"

namespace media {
namespace {

constexpr int kMaxSliceBytes = 800;
constexpr int kLevel13 = 13;

void set_rate_control(x264_param_t& parameters, int width, int height, int frames_per_second) {
  double rate = (static_cast<double>(width) * height * frames_per_second * 0.3) * 0.92;
  if (rate > 20000) rate -= 20000;
  parameters.rc.i_rc_method = X264_RC_ABR;
  parameters.rc.i_bitrate = static_cast<int>(rate / 1000);
  parameters.rc.f_rate_tolerance = 0.1f;
  // A ceiling below the average makes x264 run at the ceiling (constant rate), far below what the call can carry.
  parameters.rc.i_vbv_max_bitrate = std::max(parameters.rc.i_bitrate, static_cast<int>((rate + 10000) / 2000));
  parameters.rc.i_vbv_buffer_size = parameters.rc.i_vbv_max_bitrate;
  parameters.rc.f_vbv_buffer_init = 0.5f;
}

void set_parameters(x264_param_t& parameters, int width, int height, int frames_per_second) {
  x264_param_default_preset(&parameters, "ultrafast", "zerolatency");
  parameters.i_threads = 1;
  parameters.i_sync_lookahead = 0;
  parameters.i_width = width;
  parameters.i_height = height;
  parameters.i_fps_num = static_cast<std::uint32_t>(frames_per_second);
  parameters.i_fps_den = 1;
  parameters.i_slice_max_size = kMaxSliceBytes;
  parameters.i_level_idc = kLevel13;
  parameters.rc.i_lookahead = 0;
  parameters.b_repeat_headers = 1;
  parameters.b_annexb = 0;
  parameters.analyse.b_transform_8x8 = 0;
  parameters.b_cabac = 0;
  parameters.i_cqm_preset = X264_CQM_FLAT;
  parameters.i_bframe = 0;
  parameters.analyse.i_weighted_pred = X264_WEIGHTP_NONE;
  set_rate_control(parameters, width, height, frames_per_second);
}

}  // namespace

void VideoCodecs::InitializeVideoEncoderContext_h264(int format, int width, int height) {
  H264EncoderState& state = h264_encoder;
  if (state.initialised) return;
  state.frame_counter = 0;
  x264_picture_init(&state.picture);
  state.picture.i_type = X264_TYPE_AUTO;
  state.picture.img.i_csp = X264_CSP_I420;
  if (width == 0 || height == 0) {
    width = GetVideoWidthForFormat(format);
    height = GetVideoHeightForFormat(format);
  }
  set_parameters(state.parameters, width, height, currentVideoFPS);
  // x264 leaks the copies of its file names when it refuses a size or rate, so those are not offered to it.
  if (width > 0 && height > 0 && currentVideoFPS > 0) state.encoder.reset(x264_encoder_open(&state.parameters));
  if (!state.encoder) {
    std::puts("H264\tEncoder\tCouldn't init x264 encoder");
    return;
  }
  state.initialised = true;
}

}  // namespace media
