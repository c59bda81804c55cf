#pragma once

#include <sys/types.h>

#include <map>
#include <string>

namespace bench {

// CPU time and resident memory of a process, read from /proc.
struct Usage {
  double cpu_seconds = 0;  // user + system
  long resident_kb = 0;
  double main_thread_cpu_seconds = 0;  // the main thread alone (process_usage only)
};

// A whole process (/proc/PID/stat and /proc/PID/status), and its main thread (/proc/PID/task/PID/stat).
Usage process_usage(pid_t pid);
// This process without its main thread: the threads it started (/proc/self/task/TID/stat), with the process's
// resident memory.
Usage own_threads_usage();

// Context switches (voluntary and involuntary) of each thread of a process, by thread id, with its name: each
// wake-up of a sleeping thread is one.
struct ThreadSwitches {
  std::string name;
  long long switches = 0;
};
std::map<int, ThreadSwitches> thread_switches(pid_t pid);

}  // namespace bench
