// Random numbers from the kernel: transaction ids must not be guessable by a spoofer.
#include "stun_random.h"

#include <sys/random.h>

#include <cerrno>

#include "stun_check.h"

namespace engine {

uint32_t stunRand() {
  uint32_t value = 0;
  auto* bytes = reinterpret_cast<unsigned char*>(&value);
  size_t filled = 0;
  while (filled < sizeof value) {
    ssize_t got = getrandom(bytes + filled, sizeof value - filled, 0);
    if (got < 0) {
      stun_check(errno == EINTR, "getrandom");
      continue;
    }
    filled += static_cast<size_t>(got);
  }
  return value;
}

int stunRandomPort() {
  constexpr uint32_t kLowBits = 0x3FFF;
  constexpr uint32_t kBase = 0x4000;
  return static_cast<int>((stunRand() & kLowBits) | kBase);
}

}  // namespace engine
