// An outgoing call made by hand as the call API makes it: a call record whose INVITE goes to a loopback peer.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "call/call.h"
#include "core/id_pass.h"
#include "core/jinfo.h"
#include "core/linked_records.h"
#include "core/sipua_internal.h"
#include "event_log.h"
#include "peers/sip_text.h"
#include "peers/udp_peer.h"
#include "support/parsed_message.h"

namespace sipua_test {

inline std::string invite_text(int peer_port, int stack_port, const std::string& call_id) {
  return "INVITE sip:bob@127.0.0.1:" + std::to_string(peer_port) +
         " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" + std::to_string(stack_port) + ";branch=z9hG4bKout" + call_id +
         "\r\nFrom: <sip:alice@127.0.0.1>;tag=own1\r\nTo: <sip:bob@127.0.0.1:" + std::to_string(peer_port) +
         ">\r\nCall-ID: " + call_id +
         "\r\nCSeq: 20 INVITE\r\nMax-Forwards: 70\r\nContact: <sip:alice@127.0.0.1:" + std::to_string(stack_port) +
         ">\r\nContent-Length: 0\r\n\r\n";
}

// Starts the call; the caller holds the stack's lock. The invite client machine sends the INVITE at its next step.
inline sipua::sipua_call* start_outgoing_call(int peer_port, int stack_port, const std::string& call_id) {
  using namespace sipua;
  std::string text = invite_text(peer_port, stack_port, call_id);
  osip_message_t* invite = parse_sip(text).release();
  EXPECT_NE(invite, nullptr);
  sipua_call* call = nullptr;
  EXPECT_EQ(sipua_call_init(&call), 0);
  link_first(sipua_ctx.calls, call);
  osip_transaction_t* transaction = nullptr;
  EXPECT_EQ(_sipua_transaction_init(&transaction, ICT, sipua_ctx.fixed.osip, invite), 0);
  osip_transaction_set_your_instance(transaction, __sipua_new_jinfo(call, nullptr, nullptr, nullptr));
  call->out_tr = transaction;
  sipua_update();
  osip_event_t* sending = osip_new_outgoing_sipmessage(invite);
  sending->transactionid = transaction->transactionid;
  osip_transaction_add_event(transaction, sending);
  __sipua_wakeup();
  return call;
}

// The peer's answer to a request it received, with its own To tag and a Contact at its port.
inline std::string answer_to(const std::string& request, int status, const std::string& to_tag, int contact_port) {
  std::string to = peers::header_value(request, "To").value_or("") + ";tag=" + to_tag;
  return "SIP/2.0 " + std::to_string(status) + " Answer\r\nVia: " + peers::header_value(request, "Via").value_or("") +
         "\r\nFrom: " + peers::header_value(request, "From").value_or("") + "\r\nTo: " + to +
         "\r\nCall-ID: " + peers::header_value(request, "Call-ID").value_or("") +
         "\r\nCSeq: " + peers::header_value(request, "CSeq").value_or("") +
         "\r\nContact: <sip:bob@127.0.0.1:" + std::to_string(contact_port) + ">\r\nContent-Length: 0\r\n\r\n";
}

inline bool is_request(const peers::Datagram& datagram, const std::string& method) {
  return peers::first_line(datagram.bytes).rfind(method + " ", 0) == 0;
}

// An outgoing call (Call-ID "out-1") that the callee answers 200 with the tag "callee1": the INVITE as the callee
// got it, empty when none came. Takes the stack's lock for the start.
inline std::string answered_outgoing_call(peers::UdpPeer& callee, int stack_port, EventLog& events) {
  EXPECT_EQ(sipua::sipua_lock(), 0);
  start_outgoing_call(callee.port(), stack_port, "out-1");
  sipua::sipua_unlock();
  auto invite = callee.receive_matching(std::chrono::seconds(3),
                                        [](const peers::Datagram& datagram) { return is_request(datagram, "INVITE"); });
  EXPECT_TRUE(invite.has_value());
  if (!invite) return "";
  callee.send_to(stack_port, answer_to(invite->bytes, 200, "callee1", callee.port()));
  EXPECT_TRUE(events.wait_for(sipua::SIPUA_CALL_ANSWERED));
  return invite->bytes;
}

}  // namespace sipua_test
