// Sines of any rate and phase for the sound tests.
#include "support/sound_signals.h"

#include <cmath>
#include <numbers>

namespace media_test {

void fill_sine(std::span<std::int16_t> out, double hz, double level, std::size_t offset, int rate) {
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double t = static_cast<double>(offset + i) / rate;
    out[i] = static_cast<std::int16_t>(std::lround(level * 32767 * std::sin(2 * std::numbers::pi * hz * t)));
  }
}

}  // namespace media_test
