// Fixed-length resampling around G.722's 16000 Hz.
#include "engine/media/codec/resampler.h"

#include <algorithm>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace media {
namespace {

constexpr int kFilterTaps = 16;
constexpr int kPhaseShift = 10;

}  // namespace

std::unique_ptr<Resampler> Resampler::create(int in_rate, int out_rate, double cutoff) {
  AVChannelLayout mono;
  av_channel_layout_default(&mono, 1);
  SwrContext* raw = nullptr;
  const bool allocated =
      swr_alloc_set_opts2(&raw, &mono, AV_SAMPLE_FMT_S16, out_rate, &mono, AV_SAMPLE_FMT_S16, in_rate, 0, nullptr) >= 0;
  // Owning the context before the checks below means every failed setting frees it on return;
  // after a failed allocation the condition stops before it touches the pointer.
  std::unique_ptr<SwrContext, SwrDeleter> context(raw);
  // The options go in before swr_init because that is the call that builds the filter from them.
  if (!allocated || av_opt_set_int(raw, "filter_size", kFilterTaps, 0) < 0 ||
      av_opt_set_int(raw, "phase_shift", kPhaseShift, 0) < 0 || av_opt_set_int(raw, "linear_interp", 0, 0) < 0 ||
      av_opt_set_double(raw, "cutoff", cutoff, 0) < 0 || swr_init(raw) < 0) {
    return nullptr;
  }
  return std::make_unique<Resampler>(std::move(context));
}

bool Resampler::convert(std::span<const std::int16_t> in, std::span<std::int16_t> out) {
  const auto* in_planes = reinterpret_cast<const std::uint8_t*>(in.data());
  auto* out_planes = reinterpret_cast<std::uint8_t*>(out.data());
  const int made =
      swr_convert(context_.get(), &out_planes, static_cast<int>(out.size()), &in_planes, static_cast<int>(in.size()));
  if (made < 0) {
    return false;
  }
  // Only the first calls make fewer (the filter's delay): keep the frame whole with silence in front.
  const auto missing = out.size() - static_cast<std::size_t>(made);
  // The samples made sit at the front of `out` and slide to its end; copying backward keeps the
  // overlap intact. With 320 asked for and 304 made, samples 0 to 303 move to 16 to 319, and the
  // fill then clears 0 to 15.
  std::copy_backward(out.begin(), out.begin() + made, out.end());
  std::fill_n(out.begin(), missing, 0);
  return true;
}

}  // namespace media
