// The echo canceller over speexdsp.
#include "engine/media/mixer/echo_canceller.h"

#include <speex/speex_echo.h>
#include <speex/speex_preprocess.h>

#include <algorithm>
#include <array>

namespace media {

void EchoCanceller::EchoDeleter::operator()(SpeexEchoState_* state) const { speex_echo_state_destroy(state); }
void EchoCanceller::PreprocessorDeleter::operator()(SpeexPreprocessState_* state) const {
  speex_preprocess_state_destroy(state);
}

std::unique_ptr<EchoCanceller> EchoCanceller::create() {
  EchoPtr echo(speex_echo_state_init(kEchoFrameSamples, kEchoFilterTaps));
  PreprocessorPtr preprocessor(speex_preprocess_state_init(kEchoFrameSamples, kEchoSampleRate));
  // If only one state was made, its owner frees it on return.
  if (!echo || !preprocessor) {
    return nullptr;
  }
  int rate = kEchoSampleRate;
  speex_echo_ctl(echo.get(), SPEEX_ECHO_SET_SAMPLING_RATE, &rate);
  // The preprocessor keeps this raw pointer, so the echo state must outlive it. Members are
  // destroyed in reverse order, so echo_ has to stay declared before preprocessor_.
  speex_preprocess_ctl(preprocessor.get(), SPEEX_PREPROCESS_SET_ECHO_STATE, echo.get());
  return std::make_unique<EchoCanceller>(std::move(echo), std::move(preprocessor));
}

void EchoCanceller::cancel(std::span<std::int16_t> microphone, std::span<const std::int16_t> far_end) {
  run(microphone, far_end, true);
}

void EchoCanceller::cancel_without_preprocessor(std::span<std::int16_t> microphone,
                                                std::span<const std::int16_t> far_end) {
  run(microphone, far_end, false);
}

void EchoCanceller::run(std::span<std::int16_t> microphone, std::span<const std::int16_t> far_end, bool preprocess) {
  std::array<std::int16_t, kEchoFrameSamples> reference{};
  std::array<std::int16_t, kEchoFrameSamples> cleaned{};
  // Only whole frames are handled: 400 samples give frames at 0 and 160, and the last 80 stay
  // untouched.
  for (std::size_t start = 0; start + kEchoFrameSamples <= microphone.size(); start += kEchoFrameSamples) {
    const auto near = microphone.subspan(start, kEchoFrameSamples);
    // Cleared for each frame so that a short far end is padded with zeros: of 200 samples, the
    // second frame takes 40 and leaves 120 silent. Past its end the whole reference is silence.
    reference.fill(0);
    if (start < far_end.size()) {
      const auto far = far_end.subspan(start, std::min<std::size_t>(kEchoFrameSamples, far_end.size() - start));
      std::copy(far.begin(), far.end(), reference.begin());
    }
    speex_echo_cancellation(echo_.get(), near.data(), reference.data(), cleaned.data());
    // Runs after the cancellation, on its output, because residual echo suppression draws on the
    // echo state that call has just updated.
    if (preprocess) {
      speex_preprocess_run(preprocessor_.get(), cleaned.data());
    }
    std::copy(cleaned.begin(), cleaned.end(), near.begin());
  }
}

}  // namespace media
