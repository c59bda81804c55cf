// The STUN server side (RFC 3489 sections 8.1 and 8.2).
//
// Scenarios: our client's test series against our own server loop on two loopback addresses finds an open host;
// a Binding Response carries the sender as MAPPED-ADDRESS and, combined with the id, as XOR-MAPPED-ADDRESS, the
// answering address as SOURCE-ADDRESS, the alternate as CHANGED-ADDRESS and a 16-byte SERVER-NAME; the change flags
// pick the answering address; XOR-ONLY leaves MAPPED-ADDRESS out; a RESPONSE-ADDRESS naming anyone but the sender
// is not followed; MESSAGE-INTEGRITY is checked against the test user from the settings (missing user name, unknown
// user, bad value, good value); a Shared Secret Request gets a user name and password, and a request with that long
// user name is answered with REFLECTED-FROM; other message types and datagrams that do not parse get no answer.
#include "stun_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "stun_request.h"
#include "support/local_layer.h"
#include "support/scripted_nat.h"

namespace stun_test {
namespace {

using engine::StunAddress4;
using engine::StunMessage;

constexpr StunAddress4 kSender{40000, 0x7F000005};
constexpr StunAddress4 kHere{3478, kServerAddress};
constexpr StunAddress4 kThere{3479, kAlternateAddress};

// The yes or no of stunServerProcessMsg together with its output parameters, so that a test can
// look at them after one call. When answered is false the other fields say nothing about an
// answer.
struct processed {
  bool answered;
  StunMessage resp;
  StunAddress4 destination;
  engine::StunAtrString password;
  bool change_ip;
  bool change_port;
};

// Encodes the request into wire bytes and hands them to the server's message handling directly,
// without sockets or threads. The server therefore sees only what survives encoding and parsing,
// not the StunMessage itself.
processed process(const StunMessage& request, const engine::StunServerSettings& settings = {},
                  const StunAddress4& secondary = {}) {
  char buf[engine::STUN_MAX_MESSAGE_SIZE];
  engine::StunAtrString no_password{};
  unsigned int len = engine::stunEncodeMessage(request, buf, sizeof buf, no_password, false);
  if (request.hasMessageIntegrity) {
    // Appended by hand, so that a test can send a wrong value.
    const unsigned char header[] = {0x00, 0x08, 0x00, 0x14};
    // The attribute header is big-endian: type 0x0008, then a value length of 0x0014, which is 20.
    // With these 4 bytes the attribute takes 4 + 20 = 24 bytes, the amount added to len below.
    std::memcpy(buf + len, header, sizeof header);
    std::memcpy(buf + len + 4, request.messageIntegrity.hash, engine::STUN_INTEGRITY_SIZE);
    len += 24;
    // Bytes 2 and 3 of the STUN header hold the length of everything after the 20-byte header,
    // high byte first, so they have to be rewritten once len has grown. A datagram of 52 bytes in
    // all gets 32 here, stored as 0x00 0x20.
    buf[2] = static_cast<char>((len - 20) >> 8);
    buf[3] = static_cast<char>(len - 20);
  }
  processed result{};
  // The port flag comes before the address flag in this parameter list, the reverse of their order
  // in processed. Both are bool, so swapping them would still compile and only the change flag
  // test would notice.
  result.answered = engine::stunServerProcessMsg(buf, len, kSender, secondary, kHere, kThere, settings, &result.resp,
                                                 &result.destination, &result.password, &result.change_port,
                                                 &result.change_ip, false);
  return result;
}

// Callers name the address flag first, while stunBuildReqSimple takes the port flag first; the two
// are crossed over in the call.
StunMessage binding_request(bool change_ip = false, bool change_port = false) {
  StunMessage request;
  engine::stunBuildReqSimple(&request, engine::StunAtrString{}, change_port, change_ip, 1);
  return request;
}

// The text must fit into the field together with its terminating NUL, which strcpy writes but
// sizeValue does not count.
void set_text(engine::StunAtrString& field, const char* text) {
  std::strcpy(field.value, text);
  field.sizeValue = static_cast<uint16_t>(std::strlen(text));
}

TEST(StunServerLoop, OurClientFindsAnOpenHostBehindOurServer) {
  LocalLayer local;
  // The fixture starts with the client's address not counted as the host's own, which stands for a
  // NAT in between. An open host can be found only when the address the server reports is also a
  // local one.
  local.set_client_is_local(true);
  engine::StunServerInfo info;
  // The server needs the port and the one after it. When stunInitServer cannot bind them it
  // returns false, and with_free_port_pair tries again with other ports.
  ASSERT_TRUE(with_free_port_pair([&](uint16_t port) {
    return engine::stunInitServer(info, {port, kServerAddress}, {static_cast<uint16_t>(port + 1), kAlternateAddress},
                                  false);
  }));
  std::atomic<bool> stop{false};
  // The flag is looked at only between calls, so the thread ends after the stunServerProcess call
  // in progress has returned.
  std::thread server([&] {
    while (!stop) engine::stunServerProcess(info, 20, false);
  });
  StunAddress4 source{0, kClientAddress};
  bool hairpin = false;
  engine::StunNatType type = engine::stunNatType(info.myAddr, false, nullptr, &hairpin, 0, &source);
  // The thread uses the sockets in info, so it is told to stop and joined before stunStopServer
  // closes them.
  stop = true;
  server.join();
  engine::stunStopServer(info);
  EXPECT_EQ(type, engine::StunTypeOpen);
  EXPECT_EQ(source.addr, kClientAddress);
  EXPECT_TRUE(hairpin);
}

TEST(StunServerAnswer, BindingResponseNamesSenderServerAndAlternate) {
  StunMessage request = binding_request();
  processed result = process(request, {}, StunAddress4{5000, 0xC0000201});
  ASSERT_TRUE(result.answered);
  const StunMessage& resp = result.resp;
  EXPECT_EQ(resp.msgHdr.msgType, engine::BindResponseMsg);
  EXPECT_TRUE(resp.msgHdr.id == request.msgHdr.id);
  EXPECT_EQ(resp.mappedAddress.ipv4, kSender);
  // The port is combined with the first two id bytes and the address with the first four, both
  // read high byte first. With an id starting 01 02 03 04, port 0x9C40 becomes 0x9D42 and address
  // 0x7F000005 becomes 0x7E020301.
  const unsigned char* id = request.msgHdr.id.octet;
  EXPECT_EQ(resp.xorMappedAddress.ipv4.port, kSender.port ^ (id[0] << 8 | id[1]));
  EXPECT_EQ(resp.xorMappedAddress.ipv4.addr,
            kSender.addr ^ (uint32_t(id[0]) << 24 | uint32_t(id[1]) << 16 | uint32_t(id[2]) << 8 | id[3]));
  EXPECT_EQ(resp.sourceAddress.ipv4, kHere);
  EXPECT_EQ(resp.changedAddress.ipv4, kThere);
  EXPECT_EQ(resp.secondaryAddress.ipv4, (StunAddress4{5000, 0xC0000201}));
  EXPECT_EQ(resp.serverName.sizeValue, 16);
  EXPECT_FALSE(resp.hasReflectedFrom);
  EXPECT_EQ(result.destination, kSender);
}

TEST(StunServerAnswer, ChangeFlagsPickTheAnsweringAddress) {
  struct change_case {
    bool change_ip;
    bool change_port;
    StunAddress4 source;
  };
  const change_case cases[] = {
      {false, false, kHere},
      {true, false, {kHere.port, kThere.addr}},
      {false, true, {kThere.port, kHere.addr}},
      {true, true, kThere},
  };
  for (const change_case& entry : cases) {
    processed result = process(binding_request(entry.change_ip, entry.change_port));
    EXPECT_EQ(result.change_ip, entry.change_ip);
    EXPECT_EQ(result.change_port, entry.change_port);
    EXPECT_EQ(result.resp.sourceAddress.ipv4, entry.source) << entry.change_ip << entry.change_port;
  }
}

TEST(StunServerAnswer, XorOnlyLeavesTheMappedAddressOut) {
  StunMessage request = binding_request();
  // The flag has to reach the server as an attribute, since process passes on encoded bytes only.
  request.xorOnly = true;
  processed result = process(request);
  EXPECT_FALSE(result.resp.hasMappedAddress);
  EXPECT_TRUE(result.resp.hasXorMappedAddress);
}

TEST(StunServerAnswer, ResponseAddressOfAnotherHostIsNotFollowed) {
  for (StunAddress4 named : {StunAddress4{9, 0xC0000201}, kSender}) {
    StunMessage request = binding_request();
    request.hasResponseAddress = true;
    request.responseAddress = engine::StunAtrAddress4{0, engine::IPv4Family, named};
    processed result = process(request);
    ASSERT_TRUE(result.answered);
    EXPECT_EQ(result.destination, kSender);
  }
}

TEST(StunServerAnswer, IntegrityIsCheckedAgainstTheTestUser) {
  struct integrity_case {
    const char* name;
    const char* user;  // null = no USERNAME
    const char* integrity;
    uint16_t type;
    int error_number;
    const char* answer_password;
  };
  // The first two rows carry the value that the last row shows to be accepted, so only the user
  // name can be the reason for their refusal. Each integrity text must be exactly 20 characters
  // long, because the memcpy below takes that many bytes without looking for a NUL.
  const integrity_case cases[] = {
      {"missing user name", nullptr, "hmac-not-implemented", engine::BindErrorResponseMsg, 32, ""},
      {"unknown user", "nobody", "hmac-not-implemented", engine::BindErrorResponseMsg, 30, ""},
      {"bad value", "operator", "hmac-is-not-correct!", engine::BindErrorResponseMsg, 31, ""},
      {"good value", "operator", "hmac-not-implemented", engine::BindResponseMsg, 0, "s3cret!!"},
  };
  engine::StunServerSettings settings;
  settings.testUser = "operator";
  settings.testPassword = "s3cret!!";
  for (const integrity_case& entry : cases) {
    StunMessage request = binding_request();
    if (entry.user != nullptr) {
      request.hasUsername = true;
      set_text(request.username, entry.user);
      // USERNAME lengths must be a multiple of 4 in RFC 3489, so the size is rounded up: "nobody"
      // goes from 6 to (6 + 3) / 4 * 4 = 8, while "operator" stays at 8. The integer division has
      // to come before the multiplication.
      request.username.sizeValue = static_cast<uint16_t>((request.username.sizeValue + 3) / 4 * 4);
    }
    request.hasMessageIntegrity = true;
    std::memcpy(request.messageIntegrity.hash, entry.integrity, engine::STUN_INTEGRITY_SIZE);
    processed result = process(request, settings);
    ASSERT_TRUE(result.answered) << entry.name;
    EXPECT_EQ(result.resp.msgHdr.msgType, entry.type) << entry.name;
    EXPECT_EQ(result.resp.hasErrorCode, entry.error_number != 0) << entry.name;
    if (entry.error_number != 0) {
      // The code is split into its hundreds and the rest, so class 4 with number 32 is error 432.
      EXPECT_EQ(result.resp.errorCode.errorClass, 4) << entry.name;
      EXPECT_EQ(result.resp.errorCode.number, entry.error_number) << entry.name;
    }
    EXPECT_STREQ(result.password.value, entry.answer_password) << entry.name;
  }
}

TEST(StunServerAnswer, SharedSecretGivesAUserNameThatReflectsItsOwner) {
  StunMessage request{};
  request.msgHdr.msgType = engine::SharedSecretRequestMsg;
  processed secret = process(request);
  ASSERT_TRUE(secret.answered);
  EXPECT_EQ(secret.resp.msgHdr.msgType, engine::SharedSecretResponseMsg);
  std::string user = secret.resp.username.value;
  // The name opens with the sender's address as eight hex digits and a colon, nine characters in
  // all. This is the part from which the server can later tell who asked for the secret.
  EXPECT_EQ(user.substr(0, 9), "7f000005:");
  EXPECT_EQ(user.size(), 67u);
  // The string ends at the first NUL and so has 67 characters, while the attribute size is rounded
  // up to the next multiple of 4, which is 68.
  EXPECT_EQ(secret.resp.username.sizeValue, 68);
  EXPECT_STREQ(secret.resp.password.value, "68d447ed5869df765f66955c12226b106f144329");

  StunMessage binding = binding_request();
  binding.hasUsername = true;
  // The whole field is copied, padded size included, so the server gets back exactly the name it
  // gave out. The request carries no MESSAGE-INTEGRITY, so it needs no user in the settings.
  binding.username = secret.resp.username;
  processed answer = process(binding);
  ASSERT_TRUE(answer.resp.hasReflectedFrom);
  EXPECT_EQ(answer.resp.reflectedFrom.ipv4.addr, kSender.addr);
}

TEST(StunServerAnswer, OtherMessagesGetNoAnswer) {
  StunMessage response = binding_request();
  response.msgHdr.msgType = engine::BindResponseMsg;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(process(response).answered);
  // 257 is 0x0101, the type of a Binding Response, printed in decimal.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unknown or unsupported request 257\n");
  processed result{};
  const char garbage[] = "not a stun message at all";
  testing::internal::CaptureStderr();
  // With its NUL the text is 26 bytes, longer than a 20-byte STUN header, so it is not refused
  // merely for being too short to hold one.
  EXPECT_FALSE(engine::stunServerProcessMsg(garbage, sizeof garbage, kSender, {}, kHere, kThere, {}, &result.resp,
                                            &result.destination, &result.password, &result.change_port,
                                            &result.change_ip, false));
  // Ends the capture, which keeps the parser's complaints out of the test output; their wording is
  // not checked.
  testing::internal::GetCapturedStderr();
}

}  // namespace
}  // namespace stun_test
