// The RFC 4475 torture messages sent over UDP to a running stack, one stack per message.
//
// Scenarios (RFC 4475 sections): the valid messages (3.1.1), the transaction-layer one (3.2), the application-layer
// ones (3.3) and the RFC 2543 INVITE (3.4) reach the dispatcher or the handling of answers outside transactions;
// the invalid ones (3.1.2) are answered 400 or dropped (RFC 3261 16.3, 8.2.2) and reach no transaction, dialog or
// application; a request missing From, To or Call-ID (3.3.1) cannot be answered and is dropped; after every
// message the stack still answers. Three invalid ones carry faults in values the stack never reads (escruri: headers
// in the Request-URI, baddate: a non-GMT Date, regbadct: an unbracketed Contact with headers) and pass on like valid
// ones. libosip2's parser refuses two messages the RFC calls acceptable (intmeth: NUL and DEL in a quoted display
// name, novelsc: a Request-URI of an unknown scheme): both are dropped.
// Messages missing from the test data fail one test that names the folder, and their cases are skipped.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>

#include "caller_peer.h"
#include "core/sipua_internal.h"
#include "event_log.h"
#include "support/stack_fixture.h"

namespace sipua {
namespace {

using namespace std::chrono_literals;
using sipua_test::CallerPeer;
using sipua_test::eventually;

enum class outcome { handled, rejected };

struct torture_case {
  const char* name;
  outcome expected;
};

// Test lists show the message's name, not the record's bytes.
void PrintTo(const torture_case& tested, std::ostream* out) { *out << tested.name; }

const torture_case kTortureMessages[] = {
    {.name = "wsinv", .expected = outcome::handled},       {.name = "esc01", .expected = outcome::handled},
    {.name = "escnull", .expected = outcome::handled},     {.name = "esc02", .expected = outcome::handled},
    {.name = "lwsdisp", .expected = outcome::handled},     {.name = "longreq", .expected = outcome::handled},
    {.name = "dblreq", .expected = outcome::handled},      {.name = "semiuri", .expected = outcome::handled},
    {.name = "transports", .expected = outcome::handled},  {.name = "mpart01", .expected = outcome::handled},
    {.name = "unreason", .expected = outcome::handled},    {.name = "noreason", .expected = outcome::handled},
    {.name = "badbranch", .expected = outcome::handled},   {.name = "unkscm", .expected = outcome::handled},
    {.name = "unksm2", .expected = outcome::handled},      {.name = "bext01", .expected = outcome::handled},
    {.name = "invut", .expected = outcome::handled},       {.name = "regaut01", .expected = outcome::handled},
    {.name = "bcast", .expected = outcome::handled},       {.name = "zeromf", .expected = outcome::handled},
    {.name = "cparam01", .expected = outcome::handled},    {.name = "cparam02", .expected = outcome::handled},
    {.name = "regescrt", .expected = outcome::handled},    {.name = "sdp01", .expected = outcome::handled},
    {.name = "inv2543", .expected = outcome::handled},     {.name = "escruri", .expected = outcome::handled},
    {.name = "baddate", .expected = outcome::handled},     {.name = "regbadct", .expected = outcome::handled},
    {.name = "badinv01", .expected = outcome::rejected},   {.name = "clerr", .expected = outcome::rejected},
    {.name = "scalar02", .expected = outcome::rejected},   {.name = "scalarlg", .expected = outcome::rejected},
    {.name = "quotbal", .expected = outcome::rejected},    {.name = "ltgtruri", .expected = outcome::rejected},
    {.name = "lwsruri", .expected = outcome::rejected},    {.name = "lwsstart", .expected = outcome::rejected},
    {.name = "trws", .expected = outcome::rejected},       {.name = "badaspec", .expected = outcome::rejected},
    {.name = "baddn", .expected = outcome::rejected},      {.name = "badvers", .expected = outcome::rejected},
    {.name = "mismatch01", .expected = outcome::rejected}, {.name = "mismatch02", .expected = outcome::rejected},
    {.name = "bigcode", .expected = outcome::rejected},    {.name = "ncl", .expected = outcome::rejected},
    {.name = "insuf", .expected = outcome::rejected},      {.name = "multi01", .expected = outcome::rejected},
    {.name = "mcl01", .expected = outcome::rejected},      {.name = "intmeth", .expected = outcome::rejected},
    {.name = "novelsc", .expected = outcome::rejected},
};

// The shared test data beside the repository, one <name>.dat per message.
const std::string kTortureFolder = TVX_TESTDATA_DIR "/rfc4475";

// Empty when the message's file is missing or cannot be read.
std::string torture_message(const std::string& name) {
  std::ifstream file(kTortureFolder + "/" + name + ".dat", std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

// One failure that says where the messages were looked for, rather than one per message.
TEST(TortureFolder, HoldsEveryMessage) {
  ASSERT_TRUE(std::filesystem::is_directory(kTortureFolder))
      << "the RFC 4475 messages are read from " << kTortureFolder
      << ", which is no folder; the CMake setting TVX_TESTDATA_DIR names the shared test data";
  std::string missing;
  for (const torture_case& tested : kTortureMessages)
    if (torture_message(tested.name).empty()) missing += std::string(" ") + tested.name;
  EXPECT_TRUE(missing.empty()) << "RFC 4475 messages missing or empty in " << kTortureFolder << ":" << missing;
}

class Torture : public sipua_test::StackFixture {
 protected:
  void SetUp() override {
    StackFixture::SetUp();
    peer.emplace(stack_port());
  }

  int refusals() const {
    return trace.count("could not parse message\n") + trace.count_containing("sipua: malformed") +
           trace.count("sipua: message without Via, From, To, Call-ID or CSeq dropped\n");
  }

  // The stack still answers: an INFO outside dialogs gets its 481.
  bool still_answers() {
    peer->send({.method = "INFO", .call_id = "alive"});
    return peer->answer_with(481, "alive", "INFO").has_value();
  }

  std::optional<CallerPeer> peer;
};

class TortureMessages : public Torture, public ::testing::WithParamInterface<torture_case> {};

TEST_P(TortureMessages, AreHandledOrRefusedAndNeverStopTheStack) {
  std::string message = torture_message(GetParam().name);
  if (message.empty()) GTEST_SKIP() << GetParam().name << ".dat is not in " << kTortureFolder;
  ASSERT_TRUE(peer->send_raw(message));
  ASSERT_TRUE(eventually([&] { return trace.count("This is a request\n") + refusals() > 0; }));
  if (GetParam().expected == outcome::handled) {
    EXPECT_EQ(trace.count("This is a request\n"), 1);
    EXPECT_EQ(refusals(), 0);
  } else {
    EXPECT_EQ(trace.count("This is a request\n"), 0);
    EXPECT_EQ(refusals(), 1);
  }
  EXPECT_TRUE(still_answers());
}

INSTANTIATE_TEST_SUITE_P(Rfc4475, TortureMessages, ::testing::ValuesIn(kTortureMessages),
                         [](const auto& info) { return std::string(info.param.name); });

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

TEST_F(Torture, AMalformedRequestFromAReachablePeerIsAnswered400AndGoesNoFurther) {
  sipua_test::EventLog events;
  std::string options = peer->text({.method = "OPTIONS"});
  const std::string faults[] = {replaced(options, "CSeq: 1 OPTIONS", "CSeq: 1 INVITE"),
                                replaced(options, "CSeq: 1 OPTIONS", "CSeq: 4294967296 OPTIONS"),
                                replaced(options, "SIP/2.0\r\n", "SIP/7.0\r\n"),
                                replaced(options, "Max-Forwards: 70", "Max-Forwards: -1"),
                                replaced(options, "Max-Forwards: 70", "Max-Forwards: 70\r\nExpires: 2147483648")};
  for (const std::string& fault : faults) {
    ASSERT_TRUE(peer->send_raw(fault));
    auto refused = peer->udp().receive_matching(2s, [](const peers::Datagram& d) {
      return peers::status_code(d.bytes) == 400 && peers::header_value(d.bytes, "Call-ID") == "call-1";
    });
    EXPECT_TRUE(refused.has_value()) << fault;
  }
  events.settle();
  EXPECT_TRUE(events.types().empty());
  EXPECT_EQ(trace.count("This is a request\n"), 0);
}

TEST_F(Torture, AnExpiresDateOfOlderPeersIsNoFault) {
  sipua_test::EventLog events;
  ASSERT_TRUE(peer->send({.method = "OPTIONS", .extra_headers = "Expires: Thu, 01 Dec 1994 16:00:00 GMT\r\n"}));
  EXPECT_TRUE(events.wait_for(SIPUA_MESSAGE_NEW));
  EXPECT_EQ(refusals(), 0);
}

TEST_F(Torture, AMalformedAnswerIsDroppedWithoutReply) {
  ASSERT_TRUE(peer->send_raw(
      "SIP/2.0 200 OK\r\nVia: SIP/2.0/UDP 127.0.0.1:" + std::to_string(peer->port()) +
      ";branch=z9hG4bKx\r\nFrom: <sip:a@127.0.0.1>;tag=1\r\nTo: <sip:b@127.0.0.1>;tag=2\r\nCall-ID: bad-answer\r\n"
      "CSeq: 1 INVITE\r\nContent-Length: -5\r\n\r\n"));
  EXPECT_TRUE(eventually([&] { return trace.count("sipua: malformed answer dropped\n") == 1; }));
  EXPECT_TRUE(peer->udp().receive_all(300ms).empty());
}

}  // namespace
}  // namespace sipua
