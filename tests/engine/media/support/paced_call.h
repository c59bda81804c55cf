// One call of a MixerFixture paced in real time, for the recording tests: every 20 ms its far end sends one PCMU
// frame of a tone, the microphone pipe gets one frame of another tone, and the speaker pipe is drained and counted.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "engine/media/call_record.h"
#include "support/mixer_fixture.h"

namespace media_test {

class PacedCall {
 public:
  // The media pipes must be made (MixerFixture) before start() and stay until stop(). Nothing flows before start().
  PacedCall(double far_end_hz, double microphone_hz);
  ~PacedCall();
  PacedCall(const PacedCall&) = delete;
  PacedCall& operator=(const PacedCall&) = delete;

  // A PCMU sendrecv call to the far end; its address stays valid for the life of this object, as the engine needs.
  call& call_record() { return *record_; }
  const FarEnd& far_end() const { return far_end_; }
  FarEnd& far_end() { return far_end_; }

  void start();
  void stop();

  // Bytes the mixer wrote to the speaker pipe so far.
  std::size_t speaker_bytes() const { return speaker_bytes_; }
  // Waits until some of the far end's sound reached the speaker, so that the call's media runs; false when it did
  // not within a bound generous for a loaded machine.
  bool far_end_heard() const;

 private:
  void run();

  FarEnd far_end_;
  std::unique_ptr<call> record_;
  double far_end_hz_;
  double microphone_hz_;
  std::atomic<bool> running_ = false;
  std::atomic<std::size_t> speaker_bytes_ = 0;
  std::thread thread_;
};

}  // namespace media_test
