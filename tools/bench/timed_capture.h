// A PulseAudio source (a sink's monitor, say) recorded through parec at 8 kHz 16-bit mono, each read kept with the
// time it arrived, and a known sound found in it by normalized cross-correlation: the time it reached the source, as
// near as parec's 10 ms reads allow. The object owns its parec, which it kills and reaps when it goes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace bench {

class TimedCapture {
 public:
  using Clock = std::chrono::steady_clock;
  // `server` as PulseServer::address() gives it; nothing is recorded when parec cannot run.
  TimedCapture(const std::string& server, const std::string& source);
  ~TimedCapture();
  TimedCapture(const TimedCapture&) = delete;
  TimedCapture& operator=(const TimedCapture&) = delete;

  // When the sound began to arrive within `window` after `from` (waiting until the capture got that far), nullopt
  // when nothing there correlates with it at 0.5 or more.
  std::optional<Clock::time_point> find(std::span<const int16_t> sound, Clock::time_point from,
                                        std::chrono::milliseconds window);

 private:
  struct Read {
    std::size_t end;  // samples up to here had arrived
    Clock::time_point at;
  };
  void run();
  bool reached(Clock::time_point when);
  // The first sample that arrived after `when`; the time sample `index` arrived.
  std::size_t index_at(Clock::time_point when);
  Clock::time_point time_of(std::size_t index);

  pid_t pid_ = -1;
  int fd_ = -1;
  std::mutex lock_;
  std::vector<int16_t> samples_;
  std::vector<Read> reads_;
  std::thread reader_;
};

}  // namespace bench
