// The speaker pipe's reader with its carry buffer and the silence after an underrun.
#include "engine/media/sound/speaker_feed.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace media {
namespace {

std::size_t read_some(int fd, uint8_t* out, std::size_t size) {
  const ssize_t got = ::read(fd, out, size);
  return got > 0 ? static_cast<std::size_t>(got) : 0;
}

}  // namespace

bool SpeakerFeed::render(int pipe_fd, uint8_t* out, std::size_t size, Clock::time_point now) {
  std::memset(out, 0, size);
  if (now - silence_start_ < kSilenceAfterUnderrun) {
    return false;
  }
  const std::size_t got = take(pipe_fd, out, size);
  if (got == size) {
    return true;
  }
  return underrun(out, size, got, now);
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

// A short or failed read: the bytes got wait in the carry, to be played first once the silence is over.
bool SpeakerFeed::underrun(uint8_t* out, std::size_t size, std::size_t got, Clock::time_point now) {
  carry_size_ = std::min(got, kCarryCapacity);
  std::memcpy(carry_.data(), out, carry_size_);
  std::memset(out, 0, size);
  silence_start_ = now;
  return false;
}

}  // namespace media
