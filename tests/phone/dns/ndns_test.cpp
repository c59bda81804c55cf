// The SRV answer parser and the name skipper over answers written by hand (RFC 1035 section 4.1, RFC 2782).
//
// Scenarios:
// - choice by priority, then weight, the first record on a tie; other types and classes passed over;
// - the root target "." means no service; a target that does not resolve is returned by name;
// - a target given by a compression pointer into the question (RFC 1035 4.1.4), a pointer loop;
// - malformed answers: fewer than 12 bytes, a question name past the end, a data length past the end, an answer
//   longer than the 4096-byte buffer, a pointer past the end, SRV data shorter than its fixed part;
// - a 600-character target is cut and the result stays NUL-terminated.
#include "phone/ndns.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dns_message.h"

namespace phone {
namespace {

using phone_test::Bytes;
using phone_test::encoded_name;
using phone_test::header;
using phone_test::pointer_to;
using phone_test::question;
using phone_test::record;
using phone_test::srv_data;
using phone_test::operator+;

constexpr int kSrv = 33;
constexpr int kIn = 1;
// "_sip._udp.localhost": the labels of "localhost" start 12 + 5 + 5 bytes into the message.
const Bytes kQueryName = encoded_name("_sip._udp.localhost");
constexpr int kLocalhostOffset = 22;
// Where the target of the first record starts: header, question, owner pointer, record and SRV fixed parts.
const int kFirstTargetOffset = 12 + static_cast<int>(kQueryName.size()) + 4 + 2 + 10 + 6;

Bytes srv(int priority, int weight, int port, const std::string& target) {
  return record(pointer_to(12), kSrv, srv_data(priority, weight, port, encoded_name(target)));
}

struct Parsed {
  int result;
  std::string target;
};

Parsed parse(const Bytes& answer, int len = -1) {
  char target[NDNS::kTargetSize];
  std::memset(target, 'x', sizeof target);
  int result = NDNS::DnsParseAnswer(kIn, kSrv, answer.data(), len < 0 ? static_cast<int>(answer.size()) : len, target,
                                    "localhost");
  return {result, target};
}

TEST(NDNSParse, ChoosesTheRecordAndReportsItsAddressAndPort) {
  struct parse_case {
    const char* name;
    Bytes answer;
    Parsed expected;
  };
  const std::string long_name = std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." +
                                std::string(63, 'd') + "." + std::string(63, 'e') + "." + std::string(63, 'f') + "." +
                                std::string(63, 'g') + "." + std::string(63, 'h') + "." + std::string(63, 'i') + "." +
                                std::string(30, 'j');
  ASSERT_GE(long_name.size(), 600u);
  const parse_case cases[] = {
      {"lower priority wins whatever the weight",
       header(1, 2) + question(kQueryName) + srv(20, 90, 5080, "no-such-host.invalid") + srv(10, 1, 5070, "localhost"),
       {1, "127.0.0.1:5070"}},
      {"higher weight wins at equal priority",
       header(1, 2) + question(kQueryName) + srv(10, 5, 5080, "no-such-host.invalid") + srv(10, 60, 5070, "localhost"),
       {1, "127.0.0.1:5070"}},
      {"the first record stays on a tie",
       header(1, 2) + question(kQueryName) + srv(10, 5, 5070, "localhost") + srv(10, 5, 5080, "no-such-host.invalid"),
       {1, "127.0.0.1:5070"}},
      {"another type and class are passed over",
       header(1, 3) + question(kQueryName) + record(pointer_to(12), 1, {127, 0, 0, 9}) +
           record(pointer_to(12), kSrv, srv_data(0, 0, 5090, encoded_name("no-such-host.invalid")), 3) +
           srv(10, 0, 5070, "localhost"),
       {1, "127.0.0.1:5070"}},
      {"the root target means no service", header(1, 1) + question(kQueryName) + srv(10, 0, 5060, ""), {0, ""}},
      {"an unresolved target is given by name",
       header(1, 1) + question(kQueryName) + srv(10, 0, 5060, "no-such-host.invalid"),
       {1, "no-such-host.invalid:5060"}},
      {"a target pointing into the question",
       header(1, 1) + question(kQueryName) +
           record(pointer_to(12), kSrv, srv_data(0, 0, 5062, pointer_to(kLocalhostOffset))),
       {1, "127.0.0.1:5062"}},
      {"a target pointing at itself ends there",
       header(1, 1) + question(kQueryName) +
           record(pointer_to(12), kSrv, srv_data(0, 0, 5062, pointer_to(kFirstTargetOffset))),
       {0, ""}},
      {"no answer records", header(1, 0) + question(kQueryName), {0, ""}},
      {"no SRV record", header(1, 1) + question(kQueryName) + record(pointer_to(12), 1, {127, 0, 0, 1}), {0, ""}},
      {"fewer than 12 bytes", Bytes{0x12, 0x34, 0x81, 0x80, 0, 1, 0, 1, 0, 0, 0}, {-1, ""}},
      {"a question name past the end", header(1, 1) + Bytes{30, 'a', 'b'}, {-1, ""}},
      {"a question without its type and class", header(1, 0) + kQueryName, {-1, ""}},
      {"a data length past the end",
       header(1, 1) + question(kQueryName) +
           record(pointer_to(12), kSrv, srv_data(0, 0, 5060, encoded_name("localhost")), kIn, 200),
       {-1, ""}},
      {"SRV data shorter than priority, weight and port",
       header(1, 1) + question(kQueryName) + record(pointer_to(12), kSrv, {0, 1, 0}),
       {-1, ""}},
      {"a pointer past the end",
       header(1, 1) + question(kQueryName) + record(pointer_to(12), kSrv, srv_data(0, 0, 5060, pointer_to(4000))),
       {-1, ""}},
      {"a target label past its data",
       header(1, 1) + question(kQueryName) + record(pointer_to(12), kSrv, srv_data(0, 0, 5060, Bytes{9, 'l', 'o'})),
       {-1, ""}},
      {"a 600-character target is cut",
       header(1, 1) + question(kQueryName) + srv(0, 0, 5060, long_name),
       {1, long_name.substr(0, NDNS::kTargetSize - 1)}},
  };
  for (const parse_case& c : cases) {
    SCOPED_TRACE(c.name);
    Parsed parsed = parse(c.answer);
    EXPECT_EQ(parsed.result, c.expected.result);
    EXPECT_EQ(parsed.target, c.expected.target);
  }
}

TEST(NDNSParse, ReadsNoMoreThanTheAnswerBuffer) {
  // A record whose data lies past 4096 bytes is malformed even when the caller's bytes go on.
  Bytes long_answer = header(1, 2) + question(kQueryName) + srv(5, 0, 5070, "localhost") +
                      record(pointer_to(12), 16, Bytes(4100, 'z')) + srv(0, 0, 5080, "no-such-host.invalid");
  ASSERT_GT(long_answer.size(), static_cast<std::size_t>(NDNS::kAnswerSize));
  EXPECT_EQ(parse(long_answer).result, -1);
}

TEST(NDNSSkipName, CountsLabelsUpToTheEndOrAPointer) {
  struct skip_case {
    Bytes name;
    int len;
    int expected;
  };
  const skip_case cases[] = {
      {encoded_name("a.bc") + Bytes{0, 33}, 8, 6},
      {Bytes{1, 'a', 0xc0, 12, 0}, 5, 4},
      {encoded_name("a.bc"), 6, -1},
      {Bytes{5, 'a'}, 2, -1},
      {Bytes{0, 1}, 0, -1},
  };
  for (const skip_case& c : cases) EXPECT_EQ(NDNS::SkipName(c.name.data(), c.len), c.expected);
}

}  // namespace
}  // namespace phone
