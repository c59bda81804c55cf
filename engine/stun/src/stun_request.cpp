// Binding Requests of the NAT tests and the rule that tells their answers from forged ones.
#include "stun_request.h"

#include <chrono>
#include <iostream>
#include <thread>

#include "stun_check.h"
#include "stun_random.h"

namespace engine {

namespace {

constexpr auto kPauseAfterSend = std::chrono::milliseconds(10);

struct test_request {
  int number;
  bool changeIp;
  bool changePort;
};

constexpr test_request kTests[] = {
    {1, false, false}, {2, true, false},   {3, false, true},   {4, true, false},
    {5, false, false}, {10, false, false}, {11, false, false},
};
// The hairpin test's request comes back to us as it was sent, from wherever the NAT sends it.
constexpr int kHairpinTest = 11;

const test_request* request_of(int testNum) {
  for (const test_request& test : kTests)
    if (test.number == testNum) return &test;
  return nullptr;
}

// One half of the source (address or port): the asked one, or, when the test asked the server to change it,
// another one, the server's announced alternate once that is known.
template <typename Part>
bool part_fits(Part got, Part asked, Part changed, bool must_change) {
  if (!must_change) return got == asked;
  return got != asked && (changed == 0 || got == changed);
}

}  // namespace

void stunBuildReqSimple(StunMessage* msg, const StunAtrString& username, bool changePort, bool changeIp,
                        unsigned int id) {
  stun_check(msg != nullptr, "msg");
  *msg = StunMessage{};
  msg->msgHdr.msgType = BindRequestMsg;
  for (int word = 0; word < 4; ++word) {
    uint32_t value = stunRand();
    for (int byte = 0; byte < 4; ++byte) msg->msgHdr.id.octet[4 * word + byte] = (value >> (8 * byte)) & 0xff;
  }
  if (id != 0) msg->msgHdr.id.octet[0] = static_cast<unsigned char>(id);
  msg->hasChangeRequest = true;
  msg->changeRequest.value = (changeIp ? ChangeIpFlag : 0) | (changePort ? ChangePortFlag : 0);
  if (username.sizeValue > 0) {
    msg->hasUsername = true;
    msg->username = username;
  }
}

void stunSendTest(Socket myFd, const StunAddress4& dest, const StunAtrString& username, const StunAtrString& password,
                  int testNum, bool verbose, UInt128* sentId) {
  const test_request* test = request_of(testNum);
  if (test == nullptr) {
    std::cerr << "Test " << testNum << " is unkown\n";
    stun_check(false, "the test number is known");
  }
  StunMessage req;
  stunBuildReqSimple(&req, username, test->changePort, test->changeIp, static_cast<unsigned int>(testNum));
  char buf[STUN_MAX_MESSAGE_SIZE];
  unsigned int len = stunEncodeMessage(req, buf, sizeof buf, password, verbose);
  if (verbose) std::cerr << "About to send msg of len " << len << " to " << dest << std::endl;
  sendMessage(myFd, buf, static_cast<int>(len), dest.addr, dest.port, verbose);
  if (sentId != nullptr) *sentId = req.msgHdr.id;
  std::this_thread::sleep_for(kPauseAfterSend);
}

stun_expected_answer make_expected_answer(int testNum, const StunAddress4& to, const UInt128& id) {
  const test_request* test = request_of(testNum);
  stun_check(test != nullptr, "the test number is known");
  stun_expected_answer expected{};
  expected.id = id;
  expected.msgType = testNum == kHairpinTest ? BindRequestMsg : BindResponseMsg;
  expected.anySource = testNum == kHairpinTest;
  expected.from = to;
  expected.changeIp = test->changeIp;
  expected.changePort = test->changePort;
  return expected;
}

bool answer_matches(const stun_expected_answer& expected, const StunMessage& answer, const StunAddress4& source) {
  if (!(answer.msgHdr.id == expected.id) || answer.msgHdr.msgType != expected.msgType) return false;
  // A Binding Response exists to tell the mapped address; one without it answers nothing.
  if (expected.msgType == BindResponseMsg && !answer.hasMappedAddress) return false;
  if (expected.anySource) return true;
  return part_fits(source.addr, expected.from.addr, expected.changed.addr, expected.changeIp) &&
         part_fits(source.port, expected.from.port, expected.changed.port, expected.changePort);
}

}  // namespace engine
