// Test signals at 8000 Hz and the measures the codec tests judge them by.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace media_test {

inline constexpr int kRate = 8000;

// A sine of `hz` at `amplitude` (of full scale 32767).
std::vector<std::int16_t> tone(double hz, double seconds, double amplitude = 0.5);

// Voiced speech-like sound: a gliding pitch around 140 Hz with harmonics shaped by three formants, cut into
// syllables by a 4 Hz envelope.
std::vector<std::int16_t> speech_like(double seconds);

// Signal-to-noise ratio in dB of `processed` against `reference`, at the delay of `processed` (0 to `max_delay`
// samples) that matches best, over the reference from sample `skip` on.
double aligned_snr_db(std::span<const std::int16_t> reference, std::span<const std::int16_t> processed,
                      std::size_t max_delay, std::size_t skip);

// Power of `samples` at `hz` (Goertzel).
double goertzel_power(std::span<const std::int16_t> samples, double hz);

}  // namespace media_test
