// Single STUN tests: one request, one bounded wait for its genuine answer.
#include "stun_client.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>

#include "common/unique_fd.h"
#include "stun_random.h"
#include "stun_request.h"
#include "stun_server.h"

namespace engine {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kAnswerWait = std::chrono::seconds(1);
constexpr int kPairSockets = 3;

// Sends the test and waits for an answer that matches it; forged and stray datagrams are passed over.
bool answered_test(Socket fd, const StunAddress4& dest, int testNum, bool verbose, StunMessage& answer) {
  UInt128 id{};
  stunSendTest(fd, dest, StunAtrString{}, StunAtrString{}, testNum, verbose, &id);
  stun_expected_answer expected = make_expected_answer(testNum, dest, id);
  const auto deadline = Clock::now() + kAnswerWait;
  // The deadline is fixed before the loop, so datagrams that don't match use up the wait without
  // extending it. A poll that times out or fails just leads back to the clock check.
  for (auto now = Clock::now(); now < deadline; now = Clock::now()) {
    pollfd socket{fd, POLLIN, 0};
    // Rounding up keeps the last fraction of a millisecond from becoming a zero timeout: with 0.4
    // ms left, poll sleeps 1 ms instead of returning at once and spinning.
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    if (poll(&socket, 1, static_cast<int>(wait.count())) <= 0) continue;
    char msg[STUN_MAX_MESSAGE_SIZE];
    int msgLen = sizeof msg;
    StunAddress4 from{};
    if (!getMessage(fd, msg, &msgLen, &from.addr, &from.port, verbose)) continue;
    // Each parse attempt is given the same `answer`, so its content counts only when this function
    // returns true.
    if (stunParseMessage(msg, static_cast<unsigned int>(msgLen), answer, verbose) &&
        answer_matches(expected, answer, from))
      return true;
  }
  return false;
}

}  // namespace

// `sAddr` is both input and output: its address and port choose the local binding, and the public
// mapping replaces them only after a matching answer. When the open or the wait fails it keeps its
// old value.
void stunTest(const StunAddress4& dest, int testNum, bool verbose, StunAddress4* sAddr) {
  int port = sAddr != nullptr && sAddr->port != 0 ? sAddr->port : stunRandomPort();
  const tvx::UniqueFd fd(openPort(static_cast<uint16_t>(port), sAddr != nullptr ? sAddr->addr : 0, verbose));
  if (!fd.valid()) return;
  StunMessage answer;
  if (answered_test(fd.get(), dest, testNum, verbose, answer) && sAddr != nullptr) *sAddr = answer.mappedAddress.ipv4;
}

Socket stunOpenSocket(const StunAddress4& dest, StunAddress4* mappedAddr, int port, StunAddress4* srcAddr,
                      bool verbose) {
  if (port == 0) port = stunRandomPort();
  tvx::UniqueFd fd(openPort(static_cast<uint16_t>(port), srcAddr != nullptr ? srcAddr->addr : 0, verbose));
  if (!fd.valid()) return INVALID_SOCKET;
  StunMessage answer;
  if (!answered_test(fd.get(), dest, 1, verbose, answer)) return INVALID_SOCKET;
  if (mappedAddr != nullptr) *mappedAddr = answer.mappedAddress.ipv4;
  return fd.release();
}

bool stunOpenSocketPair(const StunAddress4& dest, StunAddress4* mappedAddr, Socket* fd1, Socket* fd2, int port,
                        StunAddress4* srcAddr, bool verbose) {
  if (port == 0) port = stunRandomPort();
  tvx::UniqueFd fds[kPairSockets];
  StunAddress4 mapped[kPairSockets] = {};
  // The tests run one after another, so a silent server costs about a second per socket, three in
  // all. Port 5000 tries 5000, 5001 and 5002; a failed entry stays in the array as an invalid
  // descriptor.
  for (int i = 0; i < kPairSockets; ++i) fds[i].reset(stunOpenSocket(dest, &mapped[i], port + i, srcAddr, verbose));
  int lower = -1;
  for (int i = 0; i + 1 < kPairSockets && lower < 0; ++i) {
    bool both_open = fds[i].valid() && fds[i + 1].valid();
    // Three sockets give two candidate pairs, which covers a first public port that is odd. With
    // mapped ports 40001, 40002 and 40003, i = 0 fails on the odd port and i = 1 matches, so
    // `lower` is 1.
    if (both_open && mapped[i].port % 2 == 0 && mapped[i + 1].port == mapped[i].port + 1) lower = i;
  }
  // The sockets not handed out close with the array.
  if (lower < 0) return false;
  *fd1 = fds[lower].release();
  *fd2 = fds[lower + 1].release();
  if (mappedAddr != nullptr) *mappedAddr = mapped[lower];
  return true;
}

void stunGetUserNameAndPassword(const StunAddress4& dest, StunAtrString* username, StunAtrString* password) {
  // The user name has to be made first because the password is derived from it.
  stunCreateUserName(dest, username);
  stunCreatePassword(*username, password);
}

}  // namespace engine
