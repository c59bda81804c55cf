/*
 * Writes 320-byte frames from a worker thread on an absolute 20 ms schedule, so the time a write
 * takes does not add up as drift. A turn is skipped while 640 bytes or more wait in the backlog
 * pipe. The caller raises an atomic flag and polls it each millisecond; the worker lowers it after
 * a write.
 */
#include "paced_feed.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace bench {

using namespace std::chrono_literals;

namespace {

constexpr long long kBytesPerSecond = 2LL * 8000;

}  // namespace

PacedFeed::PacedFeed(int fd, int backlog_fd, const FeedFrame& burst)
    : fd_(fd), backlog_fd_(backlog_fd), burst_frame_(burst), thread_([this] { run(); }) {}

PacedFeed::~PacedFeed() {
  stop_ = true;
  thread_.join();
}

std::pair<PacedFeed::Clock::time_point, std::chrono::microseconds> PacedFeed::burst() {
  burst_wanted_ = true;
  while (burst_wanted_) {
    std::this_thread::sleep_for(1ms);
  }
  return {written_, backlog_};
}

int PacedFeed::waiting_bytes() const {
  int bytes = 0;
  return backlog_fd_ >= 0 && ::ioctl(backlog_fd_, FIONREAD, &bytes) == 0 ? bytes : 0;
}

void PacedFeed::run() {
  const FeedFrame silence{};
  auto next = Clock::now();
  while (!stop_) {
    const int waiting = waiting_bytes();
    if (waiting < int(2 * sizeof silence)) {
      const bool burst = burst_wanted_;
      if (burst) {
        // At 16000 bytes per second, 320 waiting bytes are 20000 microseconds of audio ahead of
        // this frame.
        backlog_ = std::chrono::microseconds(waiting * 1000000LL / kBytesPerSecond);
        written_ = Clock::now();
      }
      [[maybe_unused]] const auto written = ::write(fd_, burst ? burst_frame_.data() : silence.data(), sizeof silence);
      burst_wanted_ = false;
    }
    next += 20ms;
    std::this_thread::sleep_until(next);
  }
}

}  // namespace bench
