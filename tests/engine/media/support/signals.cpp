// Generated test signals, time alignment and tone detection.
#include "support/signals.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace media_test {
namespace {

// Makes test sounds and measures how well they survive processing. tone() and speech_like()
// compute samples as fractions of full scale and pass them through to_sample(). aligned_snr_db()
// tries each delay with energies_at() and keeps the best ratio, because a codec may shift its
// output in time. goertzel_power() measures a single frequency without a full transform.
constexpr double kFullScale = 32767.0;

std::int16_t to_sample(double value) {
  // Clamped first, since 1.2 would scale to about 39320, beyond 16 bits.
  return static_cast<std::int16_t>(std::lround(std::clamp(value, -1.0, 1.0) * kFullScale));
}

// Energy of the difference between reference[n] and processed[n + delay] over n in [skip, end), and the reference's.
struct Energies {
  double signal = 0;
  double noise = 0;
};

Energies energies_at(std::span<const std::int16_t> reference, std::span<const std::int16_t> processed,
                     std::size_t delay, std::size_t skip) {
  Energies result;
  // Stops where either signal runs out: with 800 samples each and a delay of 40, at 760. A delay
  // past the end of `processed` gives 0 instead of wrapping, and both energies stay zero.
  const std::size_t end = std::min(reference.size(), processed.size() > delay ? processed.size() - delay : 0);
  for (std::size_t n = skip; n < end; ++n) {
    const double wanted = reference[n];
    const double error = wanted - processed[n + delay];
    result.signal += wanted * wanted;
    result.noise += error * error;
  }
  return result;
}

}  // namespace

std::vector<std::int16_t> tone(double hz, double seconds, double amplitude) {
  std::vector<std::int16_t> samples(static_cast<std::size_t>(seconds * kRate));
  for (std::size_t n = 0; n < samples.size(); ++n) {
    samples[n] = to_sample(amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(n) / kRate));
  }
  return samples;
}

std::vector<std::int16_t> speech_like(double seconds) {
  constexpr double kFormants[] = {500, 1500, 2500};
  constexpr double kFormantWidth = 200;
  std::vector<std::int16_t> samples(static_cast<std::size_t>(seconds * kRate));
  double phase = 0;
  for (std::size_t n = 0; n < samples.size(); ++n) {
    const double t = static_cast<double>(n) / kRate;
    const double pitch = 140 + 30 * std::sin(2 * std::numbers::pi * 0.7 * t);
    // The phase is summed step by step because the pitch glides; computing it from `t` and the
    // present pitch would give the wrong frequency.
    phase += 2 * std::numbers::pi * pitch / kRate;
    double value = 0;
    // Harmonics stop below 3600 Hz, under the 4000 Hz limit of this rate, so none aliases. At a
    // pitch of 140 Hz that makes 25 of them.
    for (int harmonic = 1; pitch * harmonic < 3600; ++harmonic) {
      double weight = 0;
      for (const double formant : kFormants) {
        const double distance = (pitch * harmonic - formant) / kFormantWidth;
        weight += std::exp(-distance * distance);
      }
      value += (0.05 + weight) / harmonic * std::sin(harmonic * phase);
    }
    const double syllables = 0.55 + 0.45 * std::sin(2 * std::numbers::pi * 4 * t);
    samples[n] = to_sample(0.25 * syllables * value);
  }
  return samples;
}

double aligned_snr_db(std::span<const std::int16_t> reference, std::span<const std::int16_t> processed,
                      std::size_t max_delay, std::size_t skip) {
  double best = -std::numeric_limits<double>::infinity();
  for (std::size_t delay = 0; delay <= max_delay; ++delay) {
    const Energies e = energies_at(reference, processed, delay, skip);
    // Delays that leave no signal to compare are passed over; if all do, the result is minus
    // infinity.
    if (e.signal > 0) {
      // The noise floor keeps the ratio finite when both signals are identical.
      best = std::max(best, 10 * std::log10(e.signal / std::max(e.noise, 1e-9)));
    }
  }
  return best;
}

double goertzel_power(std::span<const std::int16_t> samples, double hz) {
  const double coefficient = 2 * std::cos(2 * std::numbers::pi * hz / kRate);
  double previous = 0;
  double before = 0;
  for (const std::int16_t sample : samples) {
    const double current = sample + coefficient * previous - before;
    before = previous;
    previous = current;
  }
  // Dividing by the squared length makes the result independent of duration: a sine of amplitude A
  // gives about A * A / 4. Empty input would divide zero by zero, which tone_power() avoids by
  // returning early.
  return (previous * previous + before * before - coefficient * previous * before) /
         static_cast<double>(samples.size() * samples.size());
}

}  // namespace media_test
