// A mono 16-bit resampler through libswresample that turns each call's input into exactly the samples asked for:
// while its filter fills at the start, the missing first samples are silence. One thread at a time; the caller owns
// what create() returns.
#pragma once

extern "C" {
#include <libswresample/swresample.h>
}

#include <cstdint>
#include <memory>
#include <span>

namespace media {

class Resampler {
 public:
  // A polyphase filter of 16 taps and 2^10 phases, not linear; `cutoff` 0 leaves the library's default. Null when
  // libswresample refuses the settings.
  static std::unique_ptr<Resampler> create(int in_rate, int out_rate, double cutoff);

  // Resamples all of `in` into all of `out`; false when the library fails.
  bool convert(std::span<const std::int16_t> in, std::span<std::int16_t> out);

  struct SwrDeleter {
    void operator()(SwrContext* context) const { swr_free(&context); }
  };
  explicit Resampler(std::unique_ptr<SwrContext, SwrDeleter> context) : context_(std::move(context)) {}

 private:
  std::unique_ptr<SwrContext, SwrDeleter> context_;
};

}  // namespace media
