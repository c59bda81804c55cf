// Sines of any rate and phase, and where a tone plays, for the sound tests.
#include "support/sound_signals.h"

#include <cmath>
#include <numbers>

namespace media_test {

// Finds where a tone is strongest and generates sines that join up across calls. The search slides
// a 4000-sample window in steps of 400, keeps the earliest on a tie, and returns a view into the
// caller's samples, which must outlive it.
std::span<const std::int16_t> loudest_half_second(std::span<const std::int16_t> samples, double hz) {
  const std::size_t half_second = kRate / 2;
  if (samples.size() <= half_second) return samples;
  std::span<const std::int16_t> loudest = samples.first(half_second);
  for (std::size_t at = 0; at + half_second <= samples.size(); at += kRate / 20) {
    const auto window = samples.subspan(at, half_second);
    if (tone_power(window, hz) > tone_power(loudest, hz)) loudest = window;
  }
  return loudest;
}

void fill_sine(std::span<std::int16_t> out, double hz, double level, std::size_t offset, int rate) {
  for (std::size_t i = 0; i < out.size(); ++i) {
    // Time counts from the sine's start, so a frame at offset 160 begins at 0.02 s, without a
    // click.
    const double t = static_cast<double>(offset + i) / rate;
    out[i] = static_cast<std::int16_t>(std::lround(level * 32767 * std::sin(2 * std::numbers::pi * hz * t)));
  }
}

}  // namespace media_test
