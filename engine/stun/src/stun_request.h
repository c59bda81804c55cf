// The Binding Requests of the NAT tests and the check of their answers.
#pragma once

#include "stun_message.h"
#include "stun_udp.h"

namespace engine {

// Fills a cleared Binding Request with a random id whose first byte is the test number (when non-zero), a
// CHANGE-REQUEST with the asked flags, and USERNAME when `username` is not empty. `msg` must not be null.
void stunBuildReqSimple(StunMessage* msg, const StunAtrString& username, bool changePort, bool changeIp,
                        unsigned int id);
// Builds, encodes and sends the request of test 1, 2, 3, 4, 5, 10 or 11 from `myFd` to `dest`, then sleeps
// 10 ms. The id it carried goes to `sentId` when given, so that its answer can be told from a forged one.
void stunSendTest(Socket myFd, const StunAddress4& dest, const StunAtrString& username, const StunAtrString& password,
                  int testNum, bool verbose, UInt128* sentId = nullptr);

// Where the answer to one sent request must come from and what it must be.
struct stun_expected_answer {
  UInt128 id;
  uint16_t msgType;  // BindResponseMsg, or BindRequestMsg for a request that comes back to us
  StunAddress4 from;
  bool changeIp;    // the address must differ from `from`'s (and be `changed`'s when that is known)
  bool changePort;  // the port must differ from `from`'s (and be `changed`'s when that is known)
  bool anySource;
  StunAddress4 changed;  // the server's CHANGED-ADDRESS, zero while unknown
};

// What must answer the request of test `testNum` (1, 2, 3, 4, 5, 10 or 11) sent to `to` with `id`.
stun_expected_answer make_expected_answer(int testNum, const StunAddress4& to, const UInt128& id);
// Whether a parsed datagram from `source` answers the request described by `expected`; a Binding Response must
// carry MAPPED-ADDRESS.
bool answer_matches(const stun_expected_answer& expected, const StunMessage& answer, const StunAddress4& source);

}  // namespace engine
