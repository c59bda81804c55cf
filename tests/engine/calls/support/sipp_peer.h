// A SIPp run of one scenario file beside the tests, on loopback, bounded in time; and the messages our stack sends.
#pragma once

#include <osipparser2/osip_parser.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "peers/sipp.h"
#include "peers/temp_dir.h"

namespace calls_test {

class SippPeer {
 public:
  // SIPp on a port of its own (port()), which it holds once this returns; client scenarios call the stack at
  // `target_port` (0 for a server). Each key pair is passed as -key name value, except names "@name@", which are
  // replaced in the scenario's text, and names starting with "-", which are passed as SIPp options. `media_port`:
  // SIPp also binds a media port of its own (-mp). `pause_ms` is the scenario's default pause. Throws
  // std::runtime_error when SIPp gets no port.
  SippPeer(const std::string& scenario, int target_port,
           const std::vector<std::pair<std::string, std::string>>& keys = {}, int calls = 1, int pause_ms = 200,
           bool media_port = false);

  uint16_t port() const { return sipp_->port(); }
  std::string uri(const std::string& user = "sipp") const;
  // Waits until SIPp has ended its calls; true when it ended within the time.
  bool finished(std::chrono::milliseconds within);
  // The log: SIPp's screen and errors, for failure messages.
  std::string log() const;

 private:
  peers::TempDir dir_;
  std::unique_ptr<peers::Sipp> sipp_;
};

// The messages our stack sends while it lives (one at a time), as text.
class SentMessages {
 public:
  SentMessages();
  ~SentMessages();
  SentMessages(const SentMessages&) = delete;
  SentMessages& operator=(const SentMessages&) = delete;

  std::vector<std::string> all() const;
  // The newest answer with that status to a request of the method, or the newest request of that method; empty
  // when none.
  std::string last_answer(int status, const std::string& method = "INVITE") const;
  std::string last_request(const std::string& method) const;
  int answers(int status) const;
};

// The body of a message text, after the empty line.
std::string body_of(const std::string& message);

}  // namespace calls_test
