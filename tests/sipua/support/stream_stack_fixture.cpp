// The stream-transport stack fixture.
#include "support/stream_stack_fixture.h"

#include <netinet/in.h>

#include "core/sipua_internal.h"
#include "support/parsed_message.h"
#include "transport/transport.h"

namespace sipua_test {

// Runs the stack over a stream listener that the test opens with listen() after SetUp has created
// the stack. Tests then read the bound port back from the stack's context, or parse SIP text and
// push it through the TCP or TLS transport under the stack's lock.
void StreamStackFixture::SetUp() { ASSERT_EQ(sipua::sipua_init(), 0); }

void StreamStackFixture::listen(bool secure, const char* address) {
  ASSERT_EQ(sipua::sipua_listen_addr(IPPROTO_TCP, address, 0, AF_INET, secure ? 1 : 0), 0);
}

int StreamStackFixture::listening_port() const {
  return sipua::sipua_ctx.fixed.transport != nullptr ? sipua::sipua_ctx.fixed.transport->port : 0;
}

int StreamStackFixture::send_text(const std::string& text, const char* host, int port) {
  sipua::message_ptr message = parse_sip(text);
  // -100 means the text did not parse; -101, set below, remains when the lock was not taken and
  // nothing was sent.
  if (message == nullptr) return -100;
  int result = -101;
  locked([&] {
    const char* protocol = sipua::_sipua_transport_protocol(message.get());
    sipua::tl_transport* transport = std::string(protocol) == "TLS" ? &sipua::tl_tls : &sipua::tl_tcp;
    result = transport->tl_send_message(nullptr, message.get(), host, port, 0);
  });
  return result;
}

// The call id also forms the branch, so "tcp-finished-0" gives "z9hG4bK-tcp-finished-0" and
// requests with different call ids get different branches. Extra headers must be whole lines
// ending in CRLF, because Content-Length follows them directly.
std::string bye_outside_dialog(const std::string& via, int from_port, const std::string& call_id,
                               const std::string& extra_headers) {
  return "BYE sip:bob@127.0.0.1 SIP/2.0\r\n"
         "Via: SIP/2.0/" +
         via + " 127.0.0.1:" + std::to_string(from_port) + ";branch=z9hG4bK-" + call_id +
         "\r\n"
         "Max-Forwards: 70\r\n"
         "From: <sip:alice@127.0.0.1>;tag=a1\r\n"
         "To: <sip:bob@127.0.0.1>;tag=b1\r\n"
         "Call-ID: " +
         call_id +
         "\r\n"
         "CSeq: 2 BYE\r\n" +
         extra_headers + "Content-Length: 0\r\n\r\n";
}

}  // namespace sipua_test
