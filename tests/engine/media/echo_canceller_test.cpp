// The echo canceller on a synthetic echo path (delays and gains as a loudspeaker-to-microphone path has them),
// measured once the filter has converged.
// Scenarios:
// - Echo only, canceller alone: at least 30 dB of echo return loss enhancement.
// - Double talk: the near-end talker's tone comes through within 1 dB while the echo is cancelled.
// - With the preprocessor bound to it, echo-only input comes out as silence.
#include "engine/media/mixer/echo_canceller.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "support/signals.h"

namespace media_test {
namespace {

constexpr double kSeconds = 12;
constexpr std::size_t kMeasureFrom = std::size_t{9} * kRate;  // converged by then
constexpr double kNearHz = 1000;

std::vector<std::int16_t> echo_of(const std::vector<std::int16_t>& far_end) {
  struct Tap {
    std::size_t delay;
    double gain;
  };
  const Tap taps[] = {{24, 0.45}, {51, -0.2}, {90, 0.1}, {170, -0.05}};
  std::vector<std::int16_t> echo(far_end.size());
  for (std::size_t n = 0; n < far_end.size(); ++n) {
    double value = 0;
    for (const Tap& tap : taps) {
      if (n >= tap.delay) {
        value += tap.gain * far_end[n - tap.delay];
      }
    }
    echo[n] = static_cast<std::int16_t>(std::lround(value));
  }
  return echo;
}

double energy(std::span<const std::int16_t> samples) {
  double sum = 0;
  for (std::int16_t sample : samples) {
    sum += static_cast<double>(sample) * sample;
  }
  return sum;
}

// The microphone through the canceller frame by frame, the far end as reference.
std::vector<std::int16_t> cancelled(std::vector<std::int16_t> microphone, const std::vector<std::int16_t>& far_end,
                                    bool preprocess) {
  auto canceller = media::EchoCanceller::create();
  EXPECT_NE(canceller, nullptr);
  for (std::size_t start = 0; start + media::kEchoFrameSamples <= microphone.size();
       start += media::kEchoFrameSamples) {
    const auto near = std::span(microphone).subspan(start, media::kEchoFrameSamples);
    const auto far = std::span<const std::int16_t>(far_end).subspan(start, media::kEchoFrameSamples);
    if (preprocess) {
      canceller->cancel(near, far);
    } else {
      canceller->cancel_without_preprocessor(near, far);
    }
  }
  return microphone;
}

std::span<const std::int16_t> measured(const std::vector<std::int16_t>& samples) {
  return std::span<const std::int16_t>(samples).subspan(kMeasureFrom);
}

TEST(EchoCancellerTest, CancellerAloneRemovesAtLeast30DbOfEcho) {
  const auto far_end = speech_like(kSeconds);
  const auto echo = echo_of(far_end);
  const auto out = cancelled(echo, far_end, false);
  const double erle_db = 10 * std::log10(energy(measured(echo)) / std::max(energy(measured(out)), 1.0));
  std::printf("echo return loss enhancement, canceller alone: %.1f dB\n", erle_db);
  EXPECT_GE(erle_db, 30.0);
}

TEST(EchoCancellerTest, NearEndTalkerComesThroughDoubleTalk) {
  const auto far_end = speech_like(kSeconds);
  auto microphone = echo_of(far_end);
  const auto near = tone(kNearHz, kSeconds, 0.1);
  for (std::size_t n = kMeasureFrom; n < microphone.size(); ++n) {
    microphone[n] = static_cast<std::int16_t>(microphone[n] + near[n]);
  }
  const auto out = cancelled(microphone, far_end, false);
  const double near_db = 10 * std::log10(goertzel_power(measured(near), kNearHz));
  const double out_db = 10 * std::log10(goertzel_power(measured(out), kNearHz));
  std::printf("near-end tone in double talk: %+.2f dB\n", out_db - near_db);
  EXPECT_NEAR(out_db, near_db, 1.0);
}

TEST(EchoCancellerTest, PreprocessorSilencesEchoOnlyInput) {
  const auto far_end = speech_like(kSeconds);
  const auto echo = echo_of(far_end);
  const auto out = cancelled(echo, far_end, true);
  const double erle_db = 10 * std::log10(energy(measured(echo)) / std::max(energy(measured(out)), 1.0));
  std::printf("echo return loss enhancement with the preprocessor: %.1f dB\n", erle_db);
  EXPECT_GE(erle_db, 48.0);
}

}  // namespace
}  // namespace media_test
