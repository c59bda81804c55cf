// The first REGISTER of a registration.
//
// Scenarios: the serialized REGISTER (request-URI the registrar, To = From = the address of record, CSeq
// "1 REGISTER", Contact, Expires, Content-Length 0; RFC 3261 section 10.2); the Contact carries "transport"
// for every transport but UDP (section 19.1.1) and the registration's "line" tag when it has one; it takes
// the account's public address and port that a registrar reported (RFC 3581 section 4), while the Via keeps
// the listening port; a masquerade address replaces it towards a public registrar; a Contact given by the caller is
// used as it is; a registrar that is not a URI fails with nothing handed out.
#include <gtest/gtest.h>

#include <string>

#include "address/nat_tables.h"
#include "core/sipua_internal.h"
#include "register/registration.h"
#include "request/request_builders.h"
#include "request_builders_support.h"

namespace sipua {
namespace {

using sipua_test::count_headers;
using sipua_test::header_of;
using sipua_test::normalized;
using sipua_test::RequestFixture;
using sipua_test::text_of;
using sipua_test::top_via_of;

constexpr const char* kAddressOfRecord = "<sip:alice@example.org>";
constexpr const char* kRegistrar = "sip:registrar.example.org";

class RegisterRequest : public RequestFixture {
 protected:
  message_ptr build(const char* transport, const char* contact = nullptr, int expires = 3600) {
    osip_message_t* request = nullptr;
    locked([&] {
      last_result =
          generating_register(&registration, &request, transport, kAddressOfRecord, kRegistrar, contact, expires);
    });
    EXPECT_EQ(last_result == 0, request != nullptr);
    return message_ptr(request);
  }

  sipua_reg registration{};
  int last_result = SIPUA_UNDEFINED_ERROR;
};

TEST_F(RegisterRequest, CarriesTheBindingOfTheAddressOfRecord) {
  copy_text(registration.line, "4f2a9c1d07b3e65");
  message_ptr request = build("UDP");
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(normalized(text_of(request.get())),
            "REGISTER sip:registrar.example.org SIP/2.0\r\n"
            "Via: SIP/2.0/UDP " +
                local_host_port() +
                ";rport;branch=z9hG4bK<branch>\r\n"
                "From: <sip:alice@example.org>;tag=<tag>\r\n"
                "To: <sip:alice@example.org>\r\n"
                "Call-ID: <call-id>\r\n"
                "CSeq: 1 REGISTER\r\n"
                "Contact: <sip:alice@" +
                local_host_port() +
                ";line=4f2a9c1d07b3e65>\r\n"
                "Max-Forwards: 70\r\n"
                "User-Agent: sipua/1.0.0\r\n"
                "Expires: 3600\r\n"
                "Content-Length: 0\r\n\r\n");
}

TEST_F(RegisterRequest, ContactNamesEveryTransportButUdp) {
  struct transport_case {
    const char* transport;
    std::string suffix;
  };
  const transport_case cases[] = {
      {.transport = "UDP", .suffix = ""},
      {.transport = "udp", .suffix = ""},
      {.transport = nullptr, .suffix = ""},
      {.transport = "TCP", .suffix = ";transport=TCP"},
      {.transport = "TLS", .suffix = ";transport=TLS"},
      {.transport = "DTLS-UDP", .suffix = ";transport=DTLS-UDP"},
  };
  for (const transport_case& entry : cases) {
    message_ptr request = build(entry.transport);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(header_of(request.get(), "Contact"), "<sip:alice@" + local_host_port() + entry.suffix + ">")
        << (entry.transport != nullptr ? entry.transport : "null");
  }
}

TEST_F(RegisterRequest, ContactTakesTheAccountsPublicAddressAndPortButTheViaDoesNot) {
  locked([] { PORT_Set_Port_For_Account(40010, "alice", "198.51.100.40"); });
  copy_text(registration.line, "abc");
  message_ptr request = build("TCP", nullptr, 600);
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(header_of(request.get(), "Contact"), "<sip:alice@198.51.100.40:40010;transport=TCP;line=abc>");
  EXPECT_EQ(top_via_of(request.get()).rfind("SIP/2.0/UDP " + local_host_port() + ";", 0), 0u)
      << top_via_of(request.get());
  EXPECT_EQ(header_of(request.get(), "Expires"), "600");
}

TEST_F(RegisterRequest, ContactTakesTheMasqueradeAddressTowardsAPublicRegistrar) {
  sipua_masquerade_contact("203.0.113.9", 5999);
  locked([] { PORT_Set_Port_For_Account(40011, "alice", "198.51.100.41"); });
  osip_message_t* raw = nullptr;
  locked([&] {
    last_result = generating_register(&registration, &raw, "UDP", kAddressOfRecord, "sip:198.51.100.3", nullptr, 60);
  });
  ASSERT_EQ(last_result, 0);
  message_ptr request(raw);
  // Unlike the INVITE's, the REGISTER Contact puts the masquerade address over the account's.
  EXPECT_EQ(header_of(request.get(), "Contact"), "<sip:alice@203.0.113.9:40011>");
  EXPECT_EQ(trace.count("sipua: here is the resolved destination host=198.51.100.3\n"), 1);
}

TEST_F(RegisterRequest, GivenContactIsUsedAsItIs) {
  message_ptr request = build("TCP", "<sip:alice@203.0.113.77:5090>;expires=60", 0);
  ASSERT_NE(request, nullptr);
  std::string text = text_of(request.get());
  EXPECT_EQ(count_headers(text, "Contact"), 1);
  EXPECT_EQ(header_of(request.get(), "Contact"), "<sip:alice@203.0.113.77:5090>;expires=60");
  EXPECT_EQ(header_of(request.get(), "Expires"), "0");
}

TEST_F(RegisterRequest, RegistrarThatIsNotAUriFails) {
  osip_message_t* request = nullptr;
  locked([&] {
    last_result = generating_register(&registration, &request, "UDP", kAddressOfRecord, "no uri", nullptr, 60);
  });
  EXPECT_LT(last_result, 0);
  EXPECT_EQ(request, nullptr);
}

}  // namespace
}  // namespace sipua
