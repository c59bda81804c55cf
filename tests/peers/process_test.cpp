/*
 * Runs small shell scripts as child programs to check stopping, logging, failed starts and cleanup
 * after the owner's death. The stop cases wait for the script's "ready" line, call stop() and then
 * judge both that the group is gone and how long that took, since the time tells whether SIGTERM
 * was enough. The orphan case forks an owner that dies without cleanup and passes the group id
 * back through a pipe, so the parent can watch that group vanish.
 */
#include "peers/process.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

#include "peers/process_group.h"
#include "peers/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using peers::Process;
using peers::process_group_exists;
using peers::TempDir;

constexpr auto kGrace = 300ms;
// Beyond the grace: the SIGKILL, the reaping, a loaded machine.
constexpr auto kSlack = 2s;

std::string read_file(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Scripts print "ready" once their signal dispositions are in place, so that stop() tests what they mean to test.
bool wait_until_ready(const std::filesystem::path& log_path) {
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (read_file(log_path).find("ready") == std::string::npos) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

struct GroupCase {
  std::string_view name;
  std::string script;
  // True when something in the group ignores SIGTERM, so stop() has to sit out the whole grace
  // before SIGKILL.
  bool needs_kill;
};

// Names the case in test names.
void PrintTo(const GroupCase& group_case, std::ostream* out) { *out << group_case.name; }

class ProcessStop : public testing::TestWithParam<GroupCase> {};

TEST_P(ProcessStop, LeavesNoMemberOfTheGroup) {
  TempDir dir("tvx-process-test-");
  const auto log_path = dir.path() / "log";
  Process process({"sh", "-c", GetParam().script}, log_path);
  ASSERT_TRUE(wait_until_ready(log_path)) << read_file(log_path);
  // The "ready" line is written after the child was forked, so the shell and its child can both be
  // counted by now.
  ASSERT_GE(peers::process_group_members(process.pid()).size(), 2u) << "the script should have started a child";

  const auto start = std::chrono::steady_clock::now();
  process.stop(kGrace);
  const auto stopping = std::chrono::steady_clock::now() - start;

  EXPECT_FALSE(process_group_exists(process.pid()));
  EXPECT_FALSE(process.running());
  // A group that ignores SIGTERM must get the full 300 ms before SIGKILL, hence the lower bound;
  // one that obeys has to be gone before the grace runs out.
  if (GetParam().needs_kill) {
    EXPECT_GE(stopping, kGrace);
    EXPECT_LT(stopping, kGrace + kSlack);
  } else {
    EXPECT_LT(stopping, kGrace);
  }
}

// An ignored signal stays ignored across fork and exec, so sleep inherits what the trap of its
// shell set up.
INSTANTIATE_TEST_SUITE_P(Groups, ProcessStop,
                         testing::Values(GroupCase{"AllEndOnTerm", "sleep 30 & echo ready; wait", false},
                                         GroupCase{"AllIgnoreTerm", "trap '' TERM; sleep 30 & echo ready; wait", true},
                                         // The program ends on SIGTERM, but its child lives on as an orphan.
                                         GroupCase{"OrphanIgnoresTerm",
                                                   "(trap '' TERM; echo ready; exec sleep 30) & wait", true}));

TEST(Process, RunningTurnsFalseWhenTheProgramExits) {
  TempDir dir("tvx-process-test-");
  Process process({"sh", "-c", "exit 3"}, dir.path() / "log");
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (process.running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_FALSE(process.running());
  EXPECT_FALSE(process_group_exists(process.pid()));
}

TEST(Process, WritesOutputAndErrorsToTheLog) {
  TempDir dir("tvx-process-test-");
  const auto log_path = dir.path() / "log";
  {
    // With stdin from /dev/null, read meets end of file at once and fails, so the echo after it
    // runs.
    Process process({"sh", "-c", "echo to-stdout; echo to-stderr >&2; read line || echo stdin-empty"}, log_path);
    while (process.running()) {
      std::this_thread::sleep_for(10ms);
    }
  }
  EXPECT_EQ(read_file(log_path), "to-stdout\nto-stderr\nstdin-empty\n");
}

TEST(Process, ThrowsWhenTheProgramCannotBeRun) {
  TempDir dir("tvx-process-test-");
  const auto log_path = dir.path() / "log";
  EXPECT_THROW(Process({"tvx-no-such-program"}, log_path), std::system_error);

  // Executable but no program: found, and exec itself fails.
  const auto not_a_program = dir.path() / "not-a-program";
  // Two bytes that form no known executable format, so execv fails instead of handing the file to
  // a shell.
  std::ofstream(not_a_program) << "\x01\x02";
  std::filesystem::permissions(not_a_program, std::filesystem::perms::owner_all);
  EXPECT_THROW(Process({not_a_program.string()}, log_path), std::system_error);
}

TEST(OrphanGuard, KillsTheGroupWhenTheTestProcessDiesWithoutStoppingIt) {
  // The dying owner's orphans come back here, so that they can be reaped and the group can vanish.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  TempDir dir("tvx-process-test-");
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  const pid_t owner = fork();
  ASSERT_GE(owner, 0);
  if (owner == 0) {
    // Stands for a test process that crashes while its server runs: no destructor gets to stop it.
    try {
      Process server({"sh", "-c", "trap '' TERM; echo ready; exec sleep 30"}, dir.path() / "log");
      // A group of 0 stands for a server that never got ready; the parent's check for a positive
      // id then fails.
      const pid_t group = wait_until_ready(dir.path() / "log") ? server.pid() : 0;
      [[maybe_unused]] const auto written = write(pipe_fds[1], &group, sizeof group);
      // _exit runs no destructors, so stop() is never called and only the guard is left to end the
      // group.
      _exit(0);
    } catch (...) {
      _exit(1);
    }
  }
  close(pipe_fds[1]);
  pid_t group = 0;
  ASSERT_EQ(read(pipe_fds[0], &group, sizeof group), static_cast<ssize_t>(sizeof group));
  close(pipe_fds[0]);
  ASSERT_GT(group, 0);
  ASSERT_EQ(waitpid(owner, nullptr, 0), owner);

  const auto deadline = std::chrono::steady_clock::now() + kSlack;
  while (process_group_exists(group) && std::chrono::steady_clock::now() < deadline) {
    // A zombie still counts as a member, so whatever was reparented here is reaped before the
    // group is checked again.
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_FALSE(process_group_exists(group));
}

}  // namespace
