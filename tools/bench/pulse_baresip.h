// A baresip for the sound benchmarks: its player and microphone on a PulseAudio server (the PULSE_SERVER of this
// process) through ALSA's pulse plugin, PCMU only, commanded through ctrl_tcp on 127.0.0.1. The caller owns it; its
// destructor stops the process group and removes its folder.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "peers/baresip_control.h"
#include "peers/process.h"
#include "peers/temp_dir.h"

namespace bench {

struct PulseBaresipOptions {
  std::string user = "bench";
  std::string registrar;  // "127.0.0.1:port" it registers with; empty: it never registers
  std::string sink;       // the sink it plays on
  std::string source;     // the source it records from
  bool auto_answer = false;
  int max_calls = 1;
};

class PulseBaresip {
 public:
  // Null, with the reason on stderr, when baresip takes no command (or, with a registrar, is not registered) within
  // a few seconds.
  static std::unique_ptr<PulseBaresip> start(const PulseBaresipOptions& options);
  PulseBaresip(std::unique_ptr<peers::TempDir> dir, uint16_t sip_port, std::unique_ptr<peers::Process> process,
               std::unique_ptr<peers::BaresipControl> control);
  ~PulseBaresip();
  PulseBaresip(const PulseBaresip&) = delete;
  PulseBaresip& operator=(const PulseBaresip&) = delete;

  uint16_t sip_port() const { return sip_port_; }
  pid_t process_group() const { return process_->pid(); }
  // What it wrote so far, for a failure's report.
  std::string log() const;
  // True when baresip took the command.
  bool dial(std::string_view uri);
  bool hangup();
  // The JSON of baresip's next event of `type` ("CALL_ESTABLISHED", ...), nullopt when none comes within `timeout`.
  std::optional<std::string> wait_for_event(std::string_view type, std::chrono::milliseconds timeout);

 private:
  std::unique_ptr<peers::TempDir> dir_;
  uint16_t sip_port_;
  std::unique_ptr<peers::Process> process_;
  std::unique_ptr<peers::BaresipControl> control_;
};

}  // namespace bench
