// A REGISTER sent by hand for a peer's contact.
#include "kamailio_binding.h"

#include <chrono>

#include "peers/udp_peer.h"

namespace phone_test {

bool bind_at_kamailio(const peers::Kamailio& kamailio, const std::string& user, uint16_t contact_port) {
  peers::UdpPeer socket;
  const std::string registrar = "127.0.0.1:" + std::to_string(kamailio.port());
  const std::string aor = "<sip:" + user + "@" + registrar + ">";
  const std::string request = peers::sip_message(
      {"REGISTER sip:" + registrar + " SIP/2.0",
       "Via: SIP/2.0/UDP 127.0.0.1:" + std::to_string(socket.port()) + ";branch=z9hG4bK-bind-" + user,
       "From: " + aor + ";tag=bind", "To: " + aor, "Call-ID: bind-" + user + "@127.0.0.1", "CSeq: 1 REGISTER",
       "Contact: <sip:" + user + "@127.0.0.1:" + std::to_string(contact_port) + ">", "Expires: 300",
       "Max-Forwards: 70"});
  // UDP may drop the request: sent again until answered.
  for (int attempt = 0; attempt < 5; ++attempt) {
    // A failed send ends the attempts at once; only silence leads to another round, with the same
    // bytes, so the registrar sees a retransmission rather than a new request.
    if (!socket.send_to(kamailio.port(), request)) return false;
    const auto answer = socket.receive_matching(std::chrono::seconds(1), [](const peers::Datagram& datagram) {
      // Skips provisional 1xx answers, such as 100 Trying, which do not settle the request.
      return datagram.bytes.rfind("SIP/2.0 ", 0) == 0 && datagram.bytes.rfind("SIP/2.0 1", 0) != 0;
    });
    // The first final answer decides: a 401 or 403 gives false without another attempt.
    if (answer) return answer->bytes.rfind("SIP/2.0 200 ", 0) == 0;
  }
  // Reached after five unanswered waits of one second each.
  return false;
}

}  // namespace phone_test
