// The crash handler in a child process that raises SIGSEGV on a worker thread: the child dies of the signal and
// leaves one 0600 report named by the pattern, with the signal, the version, a backtrace and "Binary Images:".
#include "app/CrashReport/crash_handler.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "peers/temp_dir.h"

namespace {

TEST(CrashHandler, SignalOnWorkerThreadLeavesOneReport) {
  peers::TempDir cache("tvx-crash-cache-");
  ::setenv("XDG_CACHE_HOME", cache.path().c_str(), 1);
  const std::filesystem::path folder = app::CrashReportsFolder().toStdString();
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!app::InstallCrashHandler(QStringLiteral("9.87"))) ::_exit(3);
    std::thread worker([] { ::raise(SIGSEGV); });
    worker.join();
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);

  std::vector<std::filesystem::path> reports;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) reports.push_back(entry.path());
  ASSERT_EQ(reports.size(), 1U);
  const std::string name = reports[0].filename().string();
  EXPECT_TRUE(std::regex_match(name, std::regex(R"(Tavrinolex_\d{4}-\d\d-\d\d-\d{6}_[^_/]+\.crash)"))) << name;
  struct stat info {};
  ASSERT_EQ(::stat(reports[0].c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600U);
  EXPECT_EQ(std::filesystem::status(folder).permissions(), std::filesystem::perms::owner_all);

  std::ifstream in(reports[0]);
  std::stringstream text;
  text << in.rdbuf();
  const std::string report = text.str();
  EXPECT_NE(report.find("Exception Type:  SIGSEGV"), std::string::npos) << report.substr(0, 400);
  EXPECT_NE(report.find("Version:         9.87"), std::string::npos);
  const size_t backtrace = report.find("Backtrace:\n");
  const size_t images = report.find("\nBinary Images:\n");
  ASSERT_NE(backtrace, std::string::npos);
  ASSERT_NE(images, std::string::npos);
  // At least a few frames, one of them this test program's.
  const std::string frames = report.substr(backtrace, images - backtrace);
  EXPECT_GE(std::count(frames.begin(), frames.end(), '\n'), 3);
  EXPECT_NE(frames.find("crashreport_crash_handler_test"), std::string::npos) << frames;
  EXPECT_NE(report.find("r-xp", images), std::string::npos);
}

}  // namespace
