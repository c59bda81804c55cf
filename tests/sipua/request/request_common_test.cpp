// The pieces every request builder uses: random Call-IDs, tags and branches, the account user of a From,
// and the top Via.
//
// Scenarios: Call-ID numbers, tags and branch numbers are fresh decimal 32-bit numbers, the Call-ID has no
// host (RFC 3261 section 8.1.1.4), the branch starts with the magic cookie "z9hG4bK" (section 8.1.1.7);
// the account user is the user part of the first "sip:" URI of a From, empty without one; the Via names the
// stack's transport, the advertised address and the listening port, with ";rport" before the branch when
// the option is on (RFC 3581 section 3) and in brackets on IPv6 (RFC 3261 section 25.1, IPv6reference);
// without an address the Via takes the Call-ID's host; missing request, Call-ID or host are refused.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "core/sipua_internal.h"
#include "request/request_builders.h"
#include "request_builders_support.h"
#include "transport/transport.h"

namespace sipua {
namespace {

using sipua_test::is_random_number_text;
using sipua_test::kLocalAddress;
using sipua_test::RequestFixture;
using sipua_test::top_via_of;

std::string taken(char* text) {
  std::string result = text != nullptr ? text : "<null>";
  osip_free(text);
  return result;
}

TEST(RandomTexts, AreFreshDecimalNumbersOfThirtyTwoBits) {
  for (auto generator : {osip_call_id_new_random, osip_from_tag_new_random, osip_to_tag_new_random}) {
    std::string first = taken(generator());
    std::string second = taken(generator());
    EXPECT_TRUE(is_random_number_text(first)) << first;
    EXPECT_TRUE(is_random_number_text(second)) << second;
    EXPECT_NE(first, second);
  }
  EXPECT_NE(via_branch_new_random(), via_branch_new_random());
}

TEST(RandomTexts, GeneratedIntoABufferAreCutToItsSize) {
  char buffer[4] = "xxx";
  EXPECT_EQ(sipua_generate_random(buffer, sizeof buffer), 0);
  EXPECT_LE(std::strlen(buffer), 3u);
  EXPECT_TRUE(is_random_number_text(buffer)) << buffer;
}

TEST(AccountUser, IsTheUserPartOfTheFirstSipUri) {
  struct user_case {
    const char* from;
    const char* user;
  };
  const user_case cases[] = {
      {.from = "<sip:alice@example.org>", .user = "alice"},
      {.from = "\"Alice\" <sip:alice@example.org>;tag=1", .user = "alice"},
      {.from = "<sip: bob@example.org>", .user = "bob"},
      {.from = "sip:carol@example.org", .user = "carol"},
      {.from = "<sip:dave@example.org>, <sip:erin@example.org>", .user = "dave"},
      {.from = "<sip:example.org>", .user = ""},
      {.from = "<sips:frank@example.org>", .user = ""},
      {.from = "<tel:+4912345>", .user = ""},
      {.from = "", .user = ""},
      {.from = nullptr, .user = ""},
  };
  for (const user_case& entry : cases)
    EXPECT_EQ(taken(GetUserNameFrom(entry.from)), entry.user) << (entry.from != nullptr ? entry.from : "null");
}

class RequestVia : public RequestFixture {
 protected:
  // A bare request with only the Call-ID the Via needs.
  message_ptr request_with_call_id(const char* call_id) {
    osip_message_t* message = nullptr;
    osip_message_init(&message);
    message_ptr owned(message);
    if (call_id != nullptr) osip_message_set_call_id(message, call_id);
    return owned;
  }

  std::string via_for(const char* call_id, const char* address) {
    message_ptr request = request_with_call_id(call_id);
    int result = SIPUA_UNDEFINED_ERROR;
    locked([&] { result = _sipua_request_add_via(request.get(), "TCP", address); });
    EXPECT_EQ(result, 0);
    return top_via_of(request.get());
  }
};

TEST_F(RequestVia, NamesTransportAddressAndPortWithRportOnlyWhenTheOptionIsOn) {
  struct rport_case {
    int use_rport;
    std::string pattern;
  };
  const std::string host_port = std::string(kLocalAddress) + ":" + port_text();
  const rport_case cases[] = {
      {.use_rport = 1, .pattern = "SIP/2.0/UDP " + host_port + ";rport;branch=z9hG4bK([0-9]+)"},
      {.use_rport = 0, .pattern = "SIP/2.0/UDP " + host_port + ";branch=z9hG4bK([0-9]+)"},
  };
  for (const rport_case& entry : cases) {
    sipua_ctx.use_rport = entry.use_rport;
    // The transport argument changes nothing: the stack's own transport is written.
    std::string via = via_for("4711", kLocalAddress);
    std::smatch match;
    ASSERT_TRUE(std::regex_match(via, match, std::regex(entry.pattern))) << via;
    EXPECT_TRUE(is_random_number_text(match[1].str())) << via;
  }
}

TEST_F(RequestVia, OnIpv6PutsTheAddressInBracketsAndLeavesOutRport) {
  locked([] { tl_udp.family = AF_INET6; });
  std::string via = via_for("4711", "2001:db8::7");
  locked([] { tl_udp.family = AF_INET; });
  EXPECT_TRUE(
      std::regex_match(via, std::regex("SIP/2.0/UDP \\[2001:db8::7\\]:" + port_text() + ";branch=z9hG4bK[0-9]+")))
      << via;
}

TEST_F(RequestVia, WithoutAnAddressTakesTheCallIdHost) {
  for (const char* address : {static_cast<const char*>(nullptr), ""}) {
    std::string via = via_for("4711@198.51.100.4", address);
    EXPECT_EQ(via.rfind("SIP/2.0/UDP 198.51.100.4:" + port_text() + ";rport;branch=z9hG4bK", 0), 0u) << via;
  }
}

TEST_F(RequestVia, CarriesTheMasqueradePortWhenOneIsSet) {
  sipua_masquerade_contact("203.0.113.9", 5999);
  std::string via = via_for("4711", kLocalAddress);
  EXPECT_EQ(via.rfind(std::string("SIP/2.0/UDP ") + kLocalAddress + ":5999;rport;", 0), 0u) << via;
}

TEST_F(RequestVia, IsRefusedWithoutRequestCallIdOrHost) {
  message_ptr without_call_id = request_with_call_id(nullptr);
  message_ptr without_host = request_with_call_id("4711");
  locked([&] {
    EXPECT_EQ(_sipua_request_add_via(nullptr, "UDP", kLocalAddress), SIPUA_BADPARAMETER);
    EXPECT_EQ(_sipua_request_add_via(without_call_id.get(), "UDP", kLocalAddress), SIPUA_SYNTAXERROR);
    EXPECT_EQ(_sipua_request_add_via(without_host.get(), "UDP", ""), SIPUA_SYNTAXERROR);
  });
  EXPECT_EQ(osip_list_size(&without_call_id->vias), 0);
  EXPECT_EQ(osip_list_size(&without_host->vias), 0);
}

}  // namespace
}  // namespace sipua
