// Signals and measures of the sound tests, beside the codec tests' own (signals.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "support/signals.h"

namespace media_test {

// The power of `hz` in `samples` as a fraction of full scale: a full-scale sine gives about 0.25.
inline double tone_power(std::span<const std::int16_t> samples, double hz) {
  return samples.empty() ? 0.0 : goertzel_power(samples, hz) / (32768.0 * 32768.0);
}

// The half second of `samples` (in steps of 50 ms) where `hz` is strongest; all of them when shorter.
std::span<const std::int16_t> loudest_half_second(std::span<const std::int16_t> samples, double hz);

// A sine of `hz` at `level` (0..1) into `out`, continuing from sample `offset` of the sine, at any rate.
void fill_sine(std::span<std::int16_t> out, double hz, double level, std::size_t offset = 0, int rate = kRate);

}  // namespace media_test
