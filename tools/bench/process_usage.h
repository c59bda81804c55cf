#pragma once

#include <sys/types.h>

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

}  // namespace bench
