// SIPp runs on 127.0.0.1, each on ports of its own that it holds before its start returns.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "peers/process.h"

namespace peers {

class Sipp {
 public:
  // Runs `sipp <arguments> -i 127.0.0.1 -p <port>` (and `-mp <port>` with `media_port`, for scenarios that play or
  // echo RTP) with its output appended to `log_path`. When SIPp cannot bind a port it is run again on new ones. Returns
  // once SIPp holds its SIP port, or once it has ended by itself (a client scenario may be over at once). Throws
  // std::runtime_error, with the end of the log, when no run got its ports or SIPp did not bind within a few seconds.
  // Stopped by stop() or the destructor; one thread at a time.
  Sipp(const std::vector<std::string>& arguments, const std::filesystem::path& log_path, bool media_port = false);

  Sipp(const Sipp&) = delete;
  Sipp& operator=(const Sipp&) = delete;

  uint16_t port() const { return port_; }
  uint16_t media_port() const { return media_port_; }
  pid_t pid() const { return process_->pid(); }
  bool running() { return process_->running(); }
  // SIPp's exit status once it has ended (0: every call passed); -1 while it runs or when it was stopped.
  int exit_status() { return process_->exit_status(); }
  // Waits for SIPp to end by itself; true when it did within `within`.
  bool ends_within(std::chrono::milliseconds within) { return process_->ends_within(within); }
  void stop() { process_->stop(); }

 private:
  uint16_t port_ = 0;
  uint16_t media_port_ = 0;
  std::unique_ptr<Process> process_;
};

}  // namespace peers
