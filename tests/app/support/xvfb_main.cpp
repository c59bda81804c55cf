// The main of the window tests: starts a private Xvfb, points Qt's xcb platform at it and runs the tests in a
// QApplication. Listing the tests needs no display.
#include <gtest/gtest.h>

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "peers/process.h"
#include "peers/temp_dir.h"

namespace {

// Alone a start takes about a second, and four at once on a loaded machine a few; a server that gave no display
// within the bound is stuck and is replaced by a fresh one, which picks its display anew, rather than waited for.
constexpr auto kStartBound = std::chrono::seconds(10);
constexpr int kStartAttempts = 4;

// Xvfb writes its display number on the descriptor given by -displayfd, here its standard output (the log).
std::optional<std::string> wait_for_display(const std::filesystem::path& log, peers::Process& server) {
  const auto deadline = std::chrono::steady_clock::now() + kStartBound;
  while (std::chrono::steady_clock::now() < deadline && server.running()) {
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) {
        return ":" + line;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

// A running Xvfb and its display; no server when every attempt failed. The window tests draw no GL, so the server
// leaves GLX out, whose software renderer is most of a start's work.
std::unique_ptr<peers::Process> start_xvfb(const std::filesystem::path& log, std::string& display) {
  for (int attempt = 1; attempt <= kStartAttempts; ++attempt) {
    // Each attempt reads only its own display number; the last one's log stays for the failure message.
    std::filesystem::remove(log);
    auto server = std::make_unique<peers::Process>(
        std::vector<std::string>{"Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                                 "-extension", "GLX"},
        log);
    if (auto number = wait_for_display(log, *server)) {
      display = *number;
      return server;
    }
    server->stop();
    std::fprintf(stderr, "Xvfb attempt %d gave no display\n", attempt);
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) {
    return RUN_ALL_TESTS();
  }
  peers::TempDir folder("tvx-xvfb-");
  const auto log = folder.path() / "xvfb.log";
  std::string display;
  const auto server = start_xvfb(log, display);
  if (server == nullptr) {
    std::fprintf(stderr, "Xvfb gave no display; its last log is %s\n", log.c_str());
    return 1;
  }
  setenv("DISPLAY", display.c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  int result = 0;
  {
    QApplication application(argc, argv);
    result = RUN_ALL_TESTS();
  }
  server->stop();
  return result;
}
