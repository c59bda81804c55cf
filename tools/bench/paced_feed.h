// A thread that writes one 20 ms frame of 8 kHz 16-bit audio every 20 ms into a file descriptor (a sound server's
// fifo, a pipe, a child's standard input): silence, or once asked the frame given at construction. The caller owns
// the descriptors; the feed only writes to them and stops writing before its destructor returns.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <utility>

namespace bench {

inline constexpr std::size_t kFeedFrameSamples = 160;
using FeedFrame = std::array<int16_t, kFeedFrameSamples>;

class PacedFeed {
 public:
  using Clock = std::chrono::steady_clock;
  // `backlog_fd` (the read end of the pipe written, or -1) holds writing back while two frames wait there, as a mixer
  // in step with the device would.
  PacedFeed(int fd, int backlog_fd, const FeedFrame& burst);
  ~PacedFeed();
  PacedFeed(const PacedFeed&) = delete;
  PacedFeed& operator=(const PacedFeed&) = delete;

  // Sends the burst frame once; returns when it is written, with the time and the audio still waiting before it.
  std::pair<Clock::time_point, std::chrono::microseconds> burst();

 private:
  int waiting_bytes() const;
  void run();

  int fd_;
  int backlog_fd_;
  FeedFrame burst_frame_;
  std::atomic<bool> stop_ = false;
  std::atomic<bool> burst_wanted_ = false;
  Clock::time_point written_;
  std::chrono::microseconds backlog_{0};
  std::thread thread_;
};

}  // namespace bench
