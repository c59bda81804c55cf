// A running stack listening on TCP or TLS on 127.0.0.1 with a free port, stopped after each test.
#pragma once

#include <string>

#include "core/osip.h"
#include "support/stack_fixture.h"

namespace sipua_test {

class StreamStackFixture : public StackFixture {
 protected:
  // Only creates the stack: a test first stores its TLS parameters, then listens.
  void SetUp() override;
  void listen(bool secure, const char* address = "127.0.0.1");
  int listening_port() const;

  // Sends a copy of the SIP text over the transport its Via names, to host and port, as the stack would; the
  // send operation's result. Takes the lock.
  int send_text(const std::string& text, const char* host, int port);
};

// A BYE outside any dialog, which the stack answers 481 by itself; `via` is "TCP" or "TLS".
std::string bye_outside_dialog(const std::string& via, int from_port, const std::string& call_id,
                               const std::string& extra_headers = "");

}  // namespace sipua_test
