#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "peers/baresip_config.h"
#include "peers/baresip_control.h"
#include "peers/process.h"
#include "peers/temp_dir.h"

namespace peers {

// A real baresip on 127.0.0.1 (SIP over UDP and TCP on one free port) with a generated configuration in its own
// temporary directory, an account that never registers (kBaresipAor), no sound device, and commanded through its
// ctrl_tcp module.
class Baresip {
  struct Token {
    explicit Token() = default;
  };

 public:
  // Starts it on new ports until it holds them all and takes a command. Null, with the reason and the end of
  // baresip's log on stderr, when baresip is missing or no start of a few got there.
  static std::unique_ptr<Baresip> start(const BaresipOptions& options = {});

  Baresip(Token, std::unique_ptr<TempDir> dir, uint16_t sip_port, std::unique_ptr<Process> process,
          std::unique_ptr<BaresipControl> control);
  // Stops it and removes its directory, log included.
  ~Baresip();

  Baresip(const Baresip&) = delete;
  Baresip& operator=(const Baresip&) = delete;

  uint16_t sip_port() const { return sip_port_; }
  const std::string& log_path() const { return log_path_; }
  pid_t process_group() const { return process_->pid(); }

  // Calls `uri` (e.g. "sip:peer@127.0.0.1:5062"); true when baresip took the command.
  bool dial(std::string_view uri);
  // Ends the current call: CANCEL while an outgoing call rings, BYE once it is answered; true when baresip took the
  // command.
  bool hangup();
  // Answers the incoming call; true when baresip took the command.
  bool accept();
  // Puts the current call on hold (a sendonly re-INVITE), or resumes it; true when baresip took the command.
  bool hold();
  bool resume();
  // The JSON text of baresip's next event of `type` ("CALL_RINGING", "CALL_ESTABLISHED", "CALL_CLOSED", ...), nullopt
  // when none comes within `timeout`.
  std::optional<std::string> wait_for_event(std::string_view type, std::chrono::milliseconds timeout);

  // Sends a MESSAGE with the text (text/plain) to the current contact, the first of BaresipOptions::contacts; true
  // when baresip took the command.
  bool send_message(std::string_view text);
  // Sets its own presence state (open or closed), which it tells its watchers and, with a publish interval,
  // PUBLISHes; true when baresip took the command.
  bool set_presence(bool online);

  // With a publish interval and the SIP trace: waits until the registrar holds baresip's state from one publication
  // alone, and has it publish closed and then open there. At start baresip opens two publications, each with its state
  // at the time (which may be unknown), and then refreshes and changes only one of them, so the other is left to
  // lapse. False when one of these PUBLISHes gets no 200 within `timeout`; takes the publish interval and two seconds
  // more.
  bool wait_for_publication(std::chrono::milliseconds timeout);

  // With BaresipOptions::sip_trace: the next request of the method that baresip received, or the next answer it
  // received to a request of the method (CSeq), each given once in arrival order, retransmissions counted once;
  // nullopt when none comes within `timeout`.
  std::optional<std::string> wait_for_request(std::string_view method, std::chrono::milliseconds timeout);
  std::optional<std::string> wait_for_response(std::string_view method, std::chrono::milliseconds timeout);
  // True once baresip's contact list shows the status ("Online", "Offline", ...) for the contact with the URI; false
  // when it does not within `timeout`.
  bool wait_for_contact_status(std::string_view uri, std::string_view status, std::chrono::milliseconds timeout);

  // Asks baresip to quit by command; true when it exited by itself within `within`.
  bool quit(std::chrono::milliseconds within);
  // Stops every process of this instance within a few seconds.
  void stop();

 private:
  bool command(std::string_view name, std::string_view params = {});
  // The next received message that the filter takes and that was not yet given under the same key.
  std::optional<std::string> wait_for_received(const std::string& key,
                                               bool (*takes)(const std::string&, std::string_view),
                                               std::string_view method, std::chrono::milliseconds timeout);

  std::unique_ptr<TempDir> dir_;
  uint16_t sip_port_;
  std::string log_path_;
  std::unique_ptr<Process> process_;
  std::unique_ptr<BaresipControl> control_;
  int publish_interval_ = 0;
  std::map<std::string, size_t> received_given_;  // how many received messages each wait_for_received key gave
};

}  // namespace peers
