// The relaunch program against a real process and a stand-in application folder whose "tavrinolex" is a script that
// writes a marker file.
//
// Scenarios: it returns only once the process has ended, then the program runs in a session of its own (also from a
// folder with a space in its name); a process already gone starts it at once; wrong arguments and a missing or
// non-executable program end with 1 and a message.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

#include "peers/process.h"
#include "peers/run_program.h"
#include "peers/temp_dir.h"
#include "peers/text_file.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A folder "Tavrinolex app" whose program writes "<its pid> <its session id>" to `marker`.
fs::path make_stand_in(const fs::path& base, const fs::path& marker) {
  fs::path folder = base / "Tavrinolex app";
  fs::create_directories(folder);
  peers::write_text_file(folder / "tavrinolex",
                         "#!/bin/sh\necho \"$$ $(cut -d' ' -f6 /proc/$$/stat)\" > '" + marker.string() + "'\n");
  fs::permissions(folder / "tavrinolex", fs::perms::owner_all);
  return folder;
}

std::string wait_for_marker(const fs::path& marker) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  std::string text;
  while ((text = peers::read_text_file(marker)).empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  return text;
}

void expect_own_session(const std::string& marker_text) {
  std::istringstream fields(marker_text);
  long pid = 0;
  long session = -1;
  fields >> pid >> session;
  EXPECT_GT(pid, 0) << marker_text;
  EXPECT_EQ(pid, session) << "not a session leader: " << marker_text;
}

TEST(Relaunch, StartsTheProgramOnlyAfterTheProcessEnded) {
  peers::TempDir base("tvx-relaunch-");
  const fs::path marker = base.path() / "started";
  const fs::path folder = make_stand_in(base.path(), marker);
  peers::Process old_application({"sleep", "1"}, base.path() / "sleep.log");

  const auto start = std::chrono::steady_clock::now();
  const peers::ProgramResult result =
      peers::run_program({TVX_RELAUNCH, folder.string(), std::to_string(old_application.pid())});
  EXPECT_EQ(result.exit_status, 0) << result.output;
  EXPECT_GE(std::chrono::steady_clock::now() - start, 800ms);
  EXPECT_FALSE(old_application.running());
  expect_own_session(wait_for_marker(marker));
}

TEST(Relaunch, AProcessAlreadyGoneStartsTheProgramAtOnce) {
  peers::TempDir base("tvx-relaunch-");
  const fs::path marker = base.path() / "started";
  const fs::path folder = make_stand_in(base.path(), marker);
  peers::Process ended({"true"}, base.path() / "true.log");
  ended.stop();

  const auto start = std::chrono::steady_clock::now();
  const peers::ProgramResult result = peers::run_program({TVX_RELAUNCH, folder.string(), std::to_string(ended.pid())});
  EXPECT_EQ(result.exit_status, 0) << result.output;
  // Well within relaunch's own 30 s wait for a process to go: it did not wait for this one.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
  expect_own_session(wait_for_marker(marker));
}

TEST(Relaunch, FailuresEndWithAMessage) {
  peers::TempDir base("tvx-relaunch-");
  const fs::path empty_folder = base.path() / "empty";
  fs::create_directories(empty_folder);
  const fs::path not_executable = base.path() / "plain";
  fs::create_directories(not_executable);
  peers::write_text_file(not_executable / "tavrinolex", "#!/bin/sh\n");
  fs::permissions(not_executable / "tavrinolex", fs::perms::owner_read | fs::perms::owner_write);
  const std::string gone_pid = "999999999";

  struct Case {
    std::vector<std::string> arguments;
    const char* message;
  };
  const Case cases[] = {
      {{}, "usage: relaunch"},
      {{empty_folder.string()}, "usage: relaunch"},
      {{empty_folder.string(), "12x"}, "is not a process id"},
      {{empty_folder.string(), "-5"}, "is not a process id"},
      {{empty_folder.string(), gone_pid}, "cannot start"},
      {{not_executable.string(), gone_pid}, "cannot start"},
  };
  for (const Case& one : cases) {
    std::vector<std::string> command = {TVX_RELAUNCH};
    command.insert(command.end(), one.arguments.begin(), one.arguments.end());
    SCOPED_TRACE(one.message);
    const peers::ProgramResult result = peers::run_program(command);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_NE(result.output.find(one.message), std::string::npos) << result.output;
  }
}

}  // namespace
