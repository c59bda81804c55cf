// A scripted loopback peer that sends requests to the stack and reads the answers the stack gives.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "event_log.h"
#include "peers/sip_text.h"
#include "peers/udp_peer.h"

namespace sipua_test {

// One request of the peer; empty fields take the defaults of CallerPeer::text.
struct peer_request {
  std::string method;
  std::string call_id = "call-1";
  int cseq = 1;
  std::string to_tag;         // empty: no tag
  std::string branch;         // empty: derived from method and CSeq
  std::string extra_headers;  // whole header lines, each ended by CR LF
  std::string body;
};

class CallerPeer {
 public:
  explicit CallerPeer(int stack_port) : stack_port_(stack_port) {}

  int port() const { return udp_.port(); }
  peers::UdpPeer& udp() { return udp_; }

  std::string branch_of(const peer_request& request) const {
    return !request.branch.empty() ? request.branch : request.method + std::to_string(request.cseq);
  }

  std::string text(const peer_request& request) const {
    std::string port = std::to_string(udp_.port());
    std::string to = "To: <sip:bob@127.0.0.1>" + (request.to_tag.empty() ? "" : ";tag=" + request.to_tag);
    std::string headers = "Via: SIP/2.0/UDP 127.0.0.1:" + port + ";rport;branch=z9hG4bK" + branch_of(request) +
                          "\r\nMax-Forwards: 70\r\nFrom: <sip:alice@127.0.0.1>;tag=alice1\r\n" + to +
                          "\r\nCall-ID: " + request.call_id + "\r\nCSeq: " + std::to_string(request.cseq) + " " +
                          request.method + "\r\nContact: <sip:alice@127.0.0.1:" + port + ">\r\n" +
                          request.extra_headers;
    if (headers.size() >= 2) headers.resize(headers.size() - 2);  // sip_message adds the line end
    return peers::sip_message(
        {request.method + " sip:bob@127.0.0.1:" + std::to_string(stack_port_) + " SIP/2.0", headers}, request.body);
  }

  bool send(const peer_request& request) { return udp_.send_to(stack_port_, text(request)); }
  bool send_raw(const std::string& bytes) { return udp_.send_to(stack_port_, bytes); }

  // The answers that arrive within the window for the Call-ID and CSeq method, retransmissions left out.
  std::vector<std::string> answers(const std::string& call_id, const std::string& cseq_method,
                                   std::chrono::milliseconds window = std::chrono::milliseconds(700)) {
    std::vector<std::string> result;
    for (const peers::Datagram& datagram : udp_.receive_all(window)) {
      if (!is_answer_to(datagram.bytes, call_id, cseq_method)) continue;
      if (!result.empty() && peers::status_code(result.back()) == peers::status_code(datagram.bytes)) continue;
      result.push_back(datagram.bytes);
    }
    return result;
  }

  // The first answer with the status for the Call-ID and CSeq method.
  std::optional<std::string> answer_with(int status, const std::string& call_id, const std::string& cseq_method,
                                         std::chrono::milliseconds within = std::chrono::milliseconds(3000)) {
    auto datagram = udp_.receive_matching(within, [&](const peers::Datagram& candidate) {
      return peers::status_code(candidate.bytes) == status && is_answer_to(candidate.bytes, call_id, cseq_method);
    });
    if (!datagram) return std::nullopt;
    return datagram->bytes;
  }

  static std::vector<int> statuses(const std::vector<std::string>& answers) {
    std::vector<int> result;
    for (const std::string& answer : answers) result.push_back(peers::status_code(answer));
    return result;
  }

  // The tag parameter of a message's To, empty when it has none.
  static std::string to_tag(const std::string& message) {
    std::string to = peers::header_value(message, "To").value_or("");
    auto position = to.find(";tag=");
    if (position == std::string::npos) return "";
    std::string tag = to.substr(position + 5);
    return tag.substr(0, tag.find(';'));
  }

 private:
  static bool is_answer_to(const std::string& bytes, const std::string& call_id, const std::string& cseq_method) {
    if (peers::status_code(bytes) == 0 || peers::header_value(bytes, "Call-ID") != call_id) return false;
    std::string cseq = peers::header_value(bytes, "CSeq").value_or("");
    return cseq.size() > cseq_method.size() &&
           cseq.compare(cseq.size() - cseq_method.size(), cseq_method.size(), cseq_method) == 0;
  }

  int stack_port_;
  peers::UdpPeer udp_;
};

// A new incoming call from the peer (Call-ID "call-1"), left ringing: the To tag of its 101, empty when none came.
inline std::string ringing_call(CallerPeer& peer, EventLog& events, int cseq) {
  peer.send({.method = "INVITE", .cseq = cseq});
  auto ringing = peer.answer_with(101, "call-1", "INVITE");
  EXPECT_TRUE(ringing.has_value());
  EXPECT_TRUE(events.wait_for(sipua::SIPUA_CALL_INVITE));
  return ringing ? CallerPeer::to_tag(*ringing) : "";
}

}  // namespace sipua_test
