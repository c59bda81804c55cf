// The names under which systemd-logind answers on the system bus.
#pragma once

namespace platform::logind {

inline constexpr char kService[] = "org.freedesktop.login1";
inline constexpr char kPath[] = "/org/freedesktop/login1";
inline constexpr char kInterface[] = "org.freedesktop.login1.Manager";

}  // namespace platform::logind
