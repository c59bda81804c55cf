#pragma once

// The playback side of the sound device: takes what the mixer wrote into the speaker pipe, keeping bytes of a short
// read in a carry buffer, and plays silence after every underrun until the mixer has filled the pipe again. The pipe
// is kept near the device's buffer plus one frame, so that the delay of the speaker path stays short.
//
// Used on the sound server's thread only (the device empties the carry while its stream is corked).

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace media {

class SpeakerFeed {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kCarryCapacity = 128000;
  // The longest refill after an underrun (gReadDelay).
  static constexpr auto kLongestRefill = std::chrono::microseconds(400000);
  // Audio waiting beyond the device's buffer past which the oldest is dropped: 60 ms at 8000 Hz, 16 bits.
  static constexpr std::size_t kBacklogBytes = 960;

  // Starts a refill at `now` (a new device plays silence first).
  void start_silence(Clock::time_point now) { refill_start_ = now; }
  void empty_carry() { carry_size_ = 0; }
  std::size_t carried() const { return carry_size_; }

  // Fills `out` with exactly `size` bytes, audio from the pipe's read end `pipe_fd` (non-blocking) or zeros. Returns
  // whether it is audio; false means silence.
  bool render(int pipe_fd, uint8_t* out, std::size_t size, Clock::time_point now);

 private:
  bool refilling(int pipe_fd, std::size_t size, Clock::time_point now);
  void drop_backlog(int pipe_fd, std::size_t size);
  std::size_t take(int pipe_fd, uint8_t* out, std::size_t size);
  bool underrun(uint8_t* out, std::size_t size, std::size_t got, Clock::time_point now);

  std::array<uint8_t, kCarryCapacity> carry_{};
  std::size_t carry_size_ = 0;
  std::optional<Clock::time_point> refill_start_;
};

}  // namespace media
