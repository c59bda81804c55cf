// Random transaction ids and ports from the system's random source.
#pragma once

#include <cstdint>

namespace engine {

// A random 32-bit number (getrandom); thread-safe.
uint32_t stunRand();
// A random port from 0x4000 to 0x7FFF.
int stunRandomPort();

}  // namespace engine
