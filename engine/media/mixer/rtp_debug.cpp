// The SDES hook and the numbered buffer dump.
#include "engine/media/mixer/rtp_debug.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace media {
namespace {

// Dumps a buffer to a file whose name ends in a zero-padded counter: 7 gives "_0007", while 12345
// keeps all five digits. _dump_data checks its arguments, builds the name, then writes and closes
// the file.
std::string dump_file_name(const char* directory, const char* prefix, const char* suffix, int number) {
  char counter[16];
  std::snprintf(counter, sizeof counter, "_%04d", number);
  return std::string(directory) + "/" + prefix + suffix + counter;
}

bool write_all(int descriptor, const std::uint8_t* bytes, std::size_t length) {
  while (length > 0) {
    const ssize_t written = ::write(descriptor, bytes, length);
    // An interrupted write is retried, a short one continues from where it stopped, and a zero
    // return counts as failure so the loop cannot spin.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    length -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

void sdes_print(RtpSession* /*session*/, std::uint32_t /*ssrc*/, int /*item*/) {}

int _dump_data(const char* directory, const char* prefix, const char* suffix, int number, const void* data,
               std::size_t length) {
  if (directory == nullptr || prefix == nullptr || suffix == nullptr || (data == nullptr && length > 0)) return -1;
  const std::string name = dump_file_name(directory, prefix, suffix, number);
  const int descriptor = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (descriptor < 0) return -1;
  const bool written = write_all(descriptor, static_cast<const std::uint8_t*>(data), length);
  // Closed even after a failed write, and a failing close also makes the result -1.
  const bool closed = ::close(descriptor) == 0;
  return written && closed ? 0 : -1;
}

}  // namespace media
