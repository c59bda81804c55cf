#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace bench {

struct PipelineResult {
  bool connected = false;
  size_t sent = 0;                // requests written before the end
  size_t answered = 0;            // 200 answers read back
  double seconds = 0;             // from the first write to the last answer (or the end)
  double writer_cpu_seconds = 0;  // spent by the thread that wrote the requests, a thread of the caller's process
};

// One TCP connection to 127.0.0.1:port that writes `count` distinct OPTIONS without waiting for answers, while it
// reads the answers back, until every one is answered or `within` has passed.
PipelineResult pipeline_options(uint16_t port, size_t count, std::chrono::seconds within);

// The highest resident memory of a process since it started or since reset_peak_resident (VmHWM), in KB.
long peak_resident_kb(int pid);
// Starts this process's peak resident memory afresh from what it holds now.
void reset_peak_resident();

}  // namespace bench
