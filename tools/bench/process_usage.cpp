/*
 * Turns the text files under /proc into CPU, memory and context-switch figures. Two small readers
 * parse a stat line and a status file, giving 0 when the figure can't be found, and the process
 * and own-thread totals are built from them; the per-thread switch counts come from a separate
 * walk over the task folders. CPU times and switch counts are running totals, so measuring an
 * interval takes two readings and a subtraction.
 */
#include "process_usage.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace bench {
namespace {

// utime and stime, fields 14 and 15 of a stat line; the command name before them may hold blanks.
double cpu_seconds_of(const std::filesystem::path& stat_path) {
  std::ifstream file(stat_path);
  std::string line;
  if (!std::getline(file, line)) return 0;
  // The last ')' ends the name even when the name holds one itself: in "7 (a) b) S 1" the cut
  // leaves "S 1".
  const auto name_end = line.rfind(')');
  if (name_end == std::string::npos) return 0;
  std::istringstream fields(line.substr(name_end + 2));
  std::string field;
  long long user = 0;
  long long system = 0;
  // After the name: state is field 3, so utime is the 12th field from here.
  for (int index = 3; index <= 15 && fields >> field; ++index) {
    if (index == 14) user = std::stoll(field);
    if (index == 15) system = std::stoll(field);
  }
  // The kernel counts in clock ticks: at 100 a second, 250 user and 50 system ticks give 3.0.
  return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long resident_kb_of(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(file, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

}  // namespace

Usage process_usage(pid_t pid) {
  const std::filesystem::path process = "/proc/" + std::to_string(pid);
  return Usage{.cpu_seconds = cpu_seconds_of(process / "stat"),
               .resident_kb = resident_kb_of(pid),
               .main_thread_cpu_seconds = cpu_seconds_of(process / "task" / std::to_string(pid) / "stat")};
}

Usage own_threads_usage() {
  const pid_t self = getpid();
  Usage usage{.resident_kb = resident_kb_of(self)};
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    // The main thread's id equals the process id, so this skips its folder.
    if (task.path().filename() == std::to_string(self)) continue;
    usage.cpu_seconds += cpu_seconds_of(task.path() / "stat");
  }
  return usage;
}

std::map<int, ThreadSwitches> thread_switches(pid_t pid) {
  std::map<int, ThreadSwitches> threads;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    ThreadSwitches thread;
    std::ifstream comm(task.path() / "comm");
    std::getline(comm, thread.name);
    std::ifstream status(task.path() / "status");
    std::string line;
    while (std::getline(status, line)) {
      // Matches both the voluntary and the nonvoluntary line, so counts of 120 and 5 add up to
      // 125.
      if (line.find("ctxt_switches:") != std::string::npos)
        thread.switches += std::stoll(line.substr(line.find(':') + 1));
    }
    threads[std::stoi(task.path().filename().string())] = thread;
  }
  return threads;
}

}  // namespace bench
