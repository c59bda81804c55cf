// Cuts SIP messages out of a TCP or TLS byte stream by their Content-Length (RFC 3261 18.3).
#pragma once

#include <cstddef>
#include <string>

namespace sipua {

class stream_framing {
 public:
  // The most a connection may hold of messages not yet complete; a peer that sends more is closed.
  static constexpr size_t kLimit = 65536;

  enum class next_result { message, incomplete, broken };

  // Adds received bytes; false when the connection would hold more than kLimit (nothing is added).
  bool append(const char* data, size_t length);

  // Moves the next complete message (headers and body) into `message`, skipping CRLF keep-alives before it.
  // broken: the header section is over the limit or its Content-Length is no number; the connection must close.
  next_result next(std::string& message);

  void clear() { pending_.clear(); }
  size_t pending() const { return pending_.size(); }

 private:
  std::string pending_;
};

}  // namespace sipua
