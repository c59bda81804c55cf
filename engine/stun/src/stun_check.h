// Conditions that no caller may break: the program stops with the condition's text, in every build type.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace engine {

inline void stun_check(bool holds, const char* condition) {
  if (holds) return;
  std::fprintf(stderr, "assertion failed: %s\n", condition);
  std::abort();
}

}  // namespace engine
