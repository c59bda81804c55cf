/*
 * Records a PulseAudio source through a parec child and finds when a known sound arrived in it.
 * The constructor starts parec on a pipe and a reader thread, which appends samples and notes the
 * arrival time and running sample count of each read. find() waits for the capture to pass its
 * window, then slides the sound over the samples and turns the best offset back into a time. The
 * samples and the read list are shared between the threads under lock_.
 */
#include "timed_capture.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace bench {
namespace {

using namespace std::chrono_literals;

// Must agree with the --rate given to parec, since time_of() turns sample counts into time with
// it.
constexpr long kRate = 8000;
// A score has to exceed this for find() to report a match.
constexpr double kLeast = 0.5;

// parec with its standard output on the write end of `pipe_fds`; its pid, or -1.
pid_t start_parec(const std::string& server, const std::string& source, const int pipe_fds[2]) {
  const std::string server_arg = "--server=" + server;
  const std::string device_arg = "--device=" + source;
  const pid_t pid = ::fork();
  // The parent returns here, with -1 if fork failed; what follows runs in the child alone. dup2
  // gives a standard output without the close-on-exec flag, so it survives the exec.
  if (pid != 0) return pid;
  ::dup2(pipe_fds[1], STDOUT_FILENO);
  ::execlp("parec", "parec", server_arg.c_str(), device_arg.c_str(), "--raw", "--format=s16le", "--rate=8000",
           "--channels=1", "--latency-msec=10", static_cast<char*>(nullptr));
  ::_exit(127);
}

// Normalized correlation of `sound` with `heard` at `offset`.
double correlation(std::span<const int16_t> sound, std::span<const int16_t> heard, std::size_t offset) {
  // The caller guarantees that offset + sound.size() stays within `heard`. Dividing by both
  // energies makes the result independent of volume, from -1 to 1; silence on either side gives 0.
  double product = 0, sound_energy = 0, heard_energy = 0;
  for (std::size_t i = 0; i < sound.size(); ++i) {
    const double a = sound[i], b = heard[offset + i];
    product += a * b;
    sound_energy += a * a;
    heard_energy += b * b;
  }
  return sound_energy > 0 && heard_energy > 0 ? product / std::sqrt(sound_energy * heard_energy) : 0;
}

}  // namespace

TimedCapture::TimedCapture(const std::string& server, const std::string& source) {
  int pipe_fds[2];
  // On failure pid_ and fd_ stay -1 and no thread starts, which the destructor's tests allow for.
  // O_CLOEXEC keeps the pipe's own descriptors out of programs started by exec.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return;
  pid_ = start_parec(server, source, pipe_fds);
  ::close(pipe_fds[1]);
  fd_ = pipe_fds[0];
  reader_ = std::thread([this] { run(); });
}

TimedCapture::~TimedCapture() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  // The order matters: parec's end closes the write side, the reader then sees the end of the pipe
  // and returns, and only after the join is the descriptor closed.
  if (reader_.joinable()) reader_.join();
  if (fd_ >= 0) ::close(fd_);
}

void TimedCapture::run() {
  int16_t buffer[512];
  for (;;) {
    const ssize_t got = ::read(fd_, buffer, sizeof buffer);
    if (got <= 0) return;
    // Stamped before taking the lock, so that waiting for a search in find() does not shift the
    // arrival time.
    const auto at = Clock::now();
    std::lock_guard<std::mutex> hold(lock_);
    samples_.insert(samples_.end(), buffer, buffer + got / 2);
    reads_.push_back({samples_.size(), at});
  }
}

bool TimedCapture::reached(Clock::time_point when) {
  std::lock_guard<std::mutex> hold(lock_);
  return !reads_.empty() && reads_.back().at >= when;
}

// Takes no lock; find() holds it. The end of the last read at or before `when` is the index of the
// first later sample, or 0 if there is no such read.
std::size_t TimedCapture::index_at(Clock::time_point when) {
  const auto after = std::find_if(reads_.begin(), reads_.end(), [&](const Read& read) { return read.at > when; });
  return after == reads_.begin() ? 0 : std::prev(after)->end;
}

// Needs the lock held and reads_ not empty. Counts back from the read that holds the sample: for a
// read ending at 160, sample 80 came 80 * 1000000 / 8000 = 10000 microseconds before its arrival.
TimedCapture::Clock::time_point TimedCapture::time_of(std::size_t index) {
  const auto read = std::find_if(reads_.begin(), reads_.end(), [&](const Read& each) { return each.end > index; });
  if (read == reads_.end()) return reads_.back().at;
  return read->at - std::chrono::microseconds((read->end - index) * 1000000 / kRate);
}

std::optional<TimedCapture::Clock::time_point> TimedCapture::find(std::span<const int16_t> sound,
                                                                  Clock::time_point from,
                                                                  std::chrono::milliseconds window) {
  const auto until = from + window;
  while (!reached(until) && Clock::now() < until + 2s) std::this_thread::sleep_for(10ms);
  // Held for the whole search, because an insert by the reader could move the samples while they
  // are being compared.
  std::lock_guard<std::mutex> hold(lock_);
  if (reads_.empty()) return std::nullopt;
  const std::size_t first = index_at(from);
  const std::size_t last = std::min(index_at(until), samples_.size());
  double best = kLeast;
  std::optional<std::size_t> found;
  // Only offsets where the whole sound fits before `last` are tried, so a sound cut off by the
  // window's end is not matched.
  for (std::size_t offset = first; offset + sound.size() <= last; ++offset) {
    const double score = correlation(sound, samples_, offset);
    if (score > best) {
      best = score;
      found = offset;
    }
  }
  if (!found) return std::nullopt;
  return time_of(*found);
}

}  // namespace bench
