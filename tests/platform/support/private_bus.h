// A private D-Bus bus for a test: a dbus-daemon on a socket in a folder of its own, with no service directories
// (nothing is started on demand) and a policy that allows everything.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "peers/process.h"

namespace platform_test {

class PrivateBus {
 public:
  // Throws std::runtime_error when the bus is not up within a few seconds.
  explicit PrivateBus(const std::filesystem::path& folder);
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  // The bus's address, "unix:path=...".
  const std::string& address() const { return address_; }

 private:
  std::string address_;
  std::unique_ptr<peers::Process> daemon_;
};

// Runs the Qt event loop of this thread until `done` holds or 10 s have passed.
void run_events_until(const std::function<bool()>& done);

// Polls until `ready` holds; throws std::runtime_error naming `what` after a few seconds.
void wait_until(const char* what, const std::function<bool()>& ready);

}  // namespace platform_test
