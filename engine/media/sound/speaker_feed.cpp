// The speaker pipe's reader with its carry buffer, the refill after an underrun and the bound on what waits.
#include "engine/media/sound/speaker_feed.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "engine/media/settings/media_settings.h"

namespace media {
namespace {

std::size_t read_some(int fd, uint8_t* out, std::size_t size) {
  const ssize_t got = ::read(fd, out, size);
  return got > 0 ? static_cast<std::size_t>(got) : 0;
}

std::size_t waiting_in(int fd) {
  int bytes = 0;
  if (fd < 0 || ::ioctl(fd, FIONREAD, &bytes) != 0 || bytes < 0) return 0;
  return static_cast<std::size_t>(bytes);
}

std::size_t frame_bytes() { return gSampleSize > 0 ? static_cast<std::size_t>(gSampleSize) : 320; }

void discard(int fd, std::size_t bytes) {
  std::array<uint8_t, 4096> scratch;
  while (bytes > 0) {
    const std::size_t got = read_some(fd, scratch.data(), std::min(bytes, scratch.size()));
    if (got == 0) return;
    bytes -= got;
  }
}

}  // namespace

bool SpeakerFeed::render(int pipe_fd, uint8_t* out, std::size_t size, Clock::time_point now) {
  std::memset(out, 0, size);
  if (refilling(pipe_fd, size, now)) {
    return false;
  }
  drop_backlog(pipe_fd, size);
  const std::size_t got = take(pipe_fd, out, size);
  if (got == size) {
    return true;
  }
  return underrun(out, size, got, now);
}

// A refill ends once the pipe holds the device's buffer and one frame, or after the longest refill. When that
// passed with nothing new in the pipe, the audio the carry belongs to has ended (a call, say): another source's
// audio must not start with its tail.
bool SpeakerFeed::refilling(int pipe_fd, std::size_t size, Clock::time_point now) {
  if (!refill_start_) {
    return false;
  }
  const std::size_t waiting = waiting_in(pipe_fd);
  const bool longest = now - *refill_start_ >= kLongestRefill;
  if (!longest && carry_size_ + waiting < size + frame_bytes()) {
    return true;
  }
  if (longest && waiting == 0) {
    carry_size_ = 0;
  }
  refill_start_.reset();
  return false;
}

// The oldest audio goes when more than the device's buffer and the backlog bound waits, down to the buffer and one
// frame: a delay once built up would otherwise stay for the rest of the call.
void SpeakerFeed::drop_backlog(int pipe_fd, std::size_t size) {
  const std::size_t queued = carry_size_ + waiting_in(pipe_fd);
  if (queued <= size + kBacklogBytes) {
    return;
  }
  std::size_t excess = (queued - size - frame_bytes()) & ~std::size_t{1};
  const std::size_t from_carry = std::min(excess, carry_size_);
  std::memmove(carry_.data(), carry_.data() + from_carry, carry_size_ - from_carry);
  carry_size_ -= from_carry;
  excess -= from_carry;
  discard(pipe_fd, excess);
}

// What the carry and one pipe read give towards `size` bytes, written to `out`.
std::size_t SpeakerFeed::take(int pipe_fd, uint8_t* out, std::size_t size) {
  if (carry_size_ >= size) {
    std::memcpy(out, carry_.data(), size);
    std::memmove(carry_.data(), carry_.data() + size, carry_size_ - size);
    carry_size_ -= size;
    return size;
  }
  const std::size_t carried = carry_size_;
  std::memcpy(out, carry_.data(), carried);
  carry_size_ = 0;
  return carried + read_some(pipe_fd, out + carried, size - carried);
}

// A short or failed read: the bytes got wait in the carry, to be played first once the refill is over.
bool SpeakerFeed::underrun(uint8_t* out, std::size_t size, std::size_t got, Clock::time_point now) {
  carry_size_ = std::min(got, kCarryCapacity);
  std::memcpy(carry_.data(), out, carry_size_);
  std::memset(out, 0, size);
  refill_start_ = now;
  return false;
}

}  // namespace media
