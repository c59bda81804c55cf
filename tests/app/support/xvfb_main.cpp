// The main of the window tests: starts a private Xvfb, points Qt's xcb platform at it and runs the tests in a
// QApplication. Listing the tests needs no display.
#include <gtest/gtest.h>

#include <QApplication>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "peers/process.h"
#include "peers/temp_dir.h"

namespace {

// Xvfb writes its display number on the descriptor given by -displayfd, here its standard output (the log). A
// loaded machine can take many seconds to start it; a quick start waits no longer.
std::optional<std::string> wait_for_display(const std::filesystem::path& log, peers::Process& server) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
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

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) {
    return RUN_ALL_TESTS();
  }
  peers::TempDir folder("tvx-xvfb-");
  const auto log = folder.path() / "xvfb.log";
  peers::Process server({"Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"}, log);
  const auto display = wait_for_display(log, server);
  if (!display) {
    std::fprintf(stderr, "Xvfb gave no display; its log is %s\n", log.c_str());
    return 1;
  }
  setenv("DISPLAY", display->c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  int result = 0;
  {
    QApplication application(argc, argv);
    result = RUN_ALL_TESTS();
  }
  server.stop();
  return result;
}
