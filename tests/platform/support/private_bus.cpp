/*
 * Starts a dbus-daemon from a generated configuration and offers two ways to wait. One keeps Qt
 * events flowing for conditions that depend on signals; the other blocks the thread and suits
 * child processes coming up. The bus constructor uses the blocking one before it publishes its
 * address.
 */
#include "private_bus.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace platform_test {

namespace {

using namespace std::chrono_literals;

constexpr auto kStartLimit = 10s;
constexpr auto kPollPause = 50ms;

void write_bus_config(const std::filesystem::path& config, const std::filesystem::path& socket) {
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // daemon reads it.
  std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig><type>session</type><listen>unix:path="
                        << socket.string()
                        << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                           "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                           "<allow own=\"*\"/></policy></busconfig>\n";
}

}  // namespace

// A timeout is not reported: the caller must check its condition again afterwards.
void run_events_until(const std::function<bool()>& done) {
  QElapsedTimer bound;
  bound.start();
  while (!done() && bound.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Sleeps without running Qt events, so the condition must not depend on them. The limit is checked
// only between calls of ready, so a slow check can overrun it.
void wait_until(const char* what, const std::function<bool()>& ready) {
  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error(std::string(what) + " did not start");
    std::this_thread::sleep_for(kPollPause);
  }
}

PrivateBus::PrivateBus(const std::filesystem::path& folder) {
  const std::filesystem::path socket = folder / "bus";
  const std::filesystem::path config = folder / "bus.conf";
  write_bus_config(config, socket);
  // With --nofork the child is the daemon itself, so stopping the process stops the bus.
  daemon_ = std::make_unique<peers::Process>(
      std::vector<std::string>{"dbus-daemon", "--nofork", "--config-file=" + config.string()}, folder / "dbus.log");
  // The socket's appearance is the sign of readiness, so the folder must not already hold a file
  // named "bus".
  wait_until("dbus-daemon", [&] { return std::filesystem::exists(socket); });
  address_ = "unix:path=" + socket.string();
}

PrivateBus::~PrivateBus() { daemon_->stop(); }

}  // namespace platform_test
