// The acoustic echo canceller: speexdsp's echo state at 8000 Hz over frames of 160 samples with a 1024-tap filter,
// and its preprocessor bound to it (noise suppression and residual echo suppression).
//
// One object per mixer thread life, used by the mixer thread alone; it owns both speexdsp states.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

struct SpeexEchoState_;
struct SpeexPreprocessState_;

namespace media {

inline constexpr int kEchoFrameSamples = 160;
inline constexpr int kEchoFilterTaps = 1024;
inline constexpr int kEchoSampleRate = 8000;

class EchoCanceller {
 public:
  // Null when speexdsp cannot make its states.
  static std::unique_ptr<EchoCanceller> create();

  // Cancels the echo of `far_end` (what the speaker played) in `microphone`, in place, frame of 160 samples by frame;
  // samples past the last whole frame are left as they are. `far_end` shorter than a frame counts as silence.
  void cancel(std::span<std::int16_t> microphone, std::span<const std::int16_t> far_end);
  // The canceller alone, without the preprocessor (for measuring it).
  void cancel_without_preprocessor(std::span<std::int16_t> microphone, std::span<const std::int16_t> far_end);

 private:
  struct EchoDeleter {
    void operator()(SpeexEchoState_* state) const;
  };
  struct PreprocessorDeleter {
    void operator()(SpeexPreprocessState_* state) const;
  };
  using EchoPtr = std::unique_ptr<SpeexEchoState_, EchoDeleter>;
  using PreprocessorPtr = std::unique_ptr<SpeexPreprocessState_, PreprocessorDeleter>;

 public:
  // Takes both states over; create() makes them.
  EchoCanceller(EchoPtr echo, PreprocessorPtr preprocessor)
      : echo_(std::move(echo)), preprocessor_(std::move(preprocessor)) {}

 private:
  void run(std::span<std::int16_t> microphone, std::span<const std::int16_t> far_end, bool preprocess);

  EchoPtr echo_;
  PreprocessorPtr preprocessor_;
};

}  // namespace media
