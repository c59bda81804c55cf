// The far end and the sound device of a recording test, one 20 ms frame at a time.
#include "support/paced_call.h"

#include <unistd.h>

#include <chrono>
#include <vector>

#include "engine/media/codec/g711.h"
#include "engine/media/pipes/media_pipes.h"
#include "support/recording_places.h"
#include "support/sound_signals.h"

namespace media_test {
namespace {

// Plays the far end and the sound device of a call from one thread. Each turn of run() sends a
// PCMU packet over RTP, puts a microphone frame into its pipe and empties the speaker pipe, then
// sleeps until the next 20 ms mark. start() launches that thread and stop() ends it, while
// far_end_heard() polls the atomic byte count that the thread keeps. At 8000 Hz, 160 samples make
// one 20 ms frame.
constexpr std::size_t kFrameSamples = 160;
constexpr auto kFrameTime = std::chrono::milliseconds(20);
constexpr std::uint32_t kFarEndSsrc = 0x5eed0001;
constexpr int kPcmuPayload = 0;

// Frame `frame` of a continuous sine.
std::vector<std::int16_t> sine_frame(double hz, std::size_t frame) {
  std::vector<std::int16_t> samples(kFrameSamples);
  fill_sine(samples, hz, 0.37, frame * kFrameSamples);
  return samples;
}

std::vector<std::uint8_t> pcmu(const std::vector<std::int16_t>& samples) {
  std::vector<std::uint8_t> codes(samples.size());
  media::mulaw_enc(samples.data(), samples.size() * 2, codes.data());
  return codes;
}

}  // namespace

PacedCall::PacedCall(double far_end_hz, double microphone_hz)
    : record_(make_call(far_end_, kPcmuPayload, "PCMU/8000")), far_end_hz_(far_end_hz), microphone_hz_(microphone_hz) {}

PacedCall::~PacedCall() { stop(); }

void PacedCall::start() {
  // The exchange makes a second start() do nothing while the thread runs; assigning over a
  // joinable std::thread would terminate the program.
  if (!running_.exchange(true)) {
    thread_ = std::thread([this] { run(); });
  }
}

void PacedCall::stop() {
  // Cleared before the join, or run() would never leave its loop.
  running_ = false;
  if (thread_.joinable()) {
    thread_.join();
  }
}

// The far end sends to the local port that the engine binds for the call.
void PacedCall::run() {
  std::vector<std::uint8_t> speaker(4096);
  auto next = std::chrono::steady_clock::now();
  for (std::size_t frame = 0; running_; ++frame) {
    far_end_.rtp.send_to(far_end_.local_port, build_rtp(kPcmuPayload, static_cast<std::uint16_t>(frame),
                                                        static_cast<std::uint32_t>(frame * kFrameSamples), kFarEndSsrc,
                                                        pcmu(sine_frame(far_end_hz_, frame))));
    const auto microphone = sine_frame(microphone_hz_, frame);
    [[maybe_unused]] const ssize_t written =
        ::write(soundFromMic[media::kPipeWrite], microphone.data(), microphone.size() * 2);
    // Ends when a read gives nothing or fails, so this needs a non-blocking read end; otherwise
    // run() would hang here and stop() with it.
    for (ssize_t got; (got = ::read(pipedesc[media::kPipeRead], speaker.data(), speaker.size())) > 0;) {
      speaker_bytes_ += static_cast<std::size_t>(got);
    }
    // Steps from the last mark, not from the present time, so delays do not add up over the call.
    next += kFrameTime;
    std::this_thread::sleep_until(next);
  }
}

bool PacedCall::far_end_heard() const {
  return wait_until([this] { return speaker_bytes_ > 0; });
}

}  // namespace media_test
