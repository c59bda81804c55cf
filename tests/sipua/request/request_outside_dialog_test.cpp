// Requests outside any dialog, PUBLISH, and the Contact of initial INVITEs and SUBSCRIBEs.
//
// Scenarios: the INVITE's serialized form (request line, Via, tagged From, To, Call-ID without host, CSeq,
// Max-Forwards, User-Agent; RFC 3261 section 8.1.1); CSeq "20" for every method but REGISTER ("1"), Accept
// for OPTIONS (section 11.2); header parameters of the To URI become headers, except those that could route,
// authenticate or identify the request (section 19.1.5), and leave the request-URI (section 19.1.1);
// a loose route keeps the callee as request-URI, a strict route becomes it and the callee goes into the
// Route header (sections 16.12.1.2, 12.2.1.1); the Via takes the address discovered for the From user but
// never the account's public port; bad To or From and a stack that is not listening are refused; the
// Contact of an INVITE takes the account's public address and port when a registrar reported them (account
// names ignoring case, records with port 0 passed over, the first match winning, at most 64 characters),
// ";transport=" on other transports than UDP, brackets on IPv6, a masquerade address only towards public
// hosts; a request without top Via gets no Contact;
// PUBLISH refuses an empty To and treats an empty route as none (RFC 3903 section 4).
#include <gtest/gtest.h>

#include <string>

#include "address/nat_tables.h"
#include "core/sipua_internal.h"
#include "register/registration.h"
#include "request/request_builders.h"
#include "request_builders_support.h"
#include "transport/transport.h"

namespace sipua {
namespace {

using sipua_test::count_headers;
using sipua_test::header_of;
using sipua_test::is_random_number_text;
using sipua_test::kLocalAddress;
using sipua_test::normalized;
using sipua_test::RequestFixture;
using sipua_test::text_of;
using sipua_test::top_via_of;

constexpr const char* kCallee = "<sip:bob@example.com>";
constexpr const char* kCaller = "\"Alice\" <sip:alice@example.org>";

class OutOfDialogRequest : public RequestFixture {
 protected:
  // A request must come out exactly when the return code is 0. That is checked here on each call,
  // so tests of refused input need to look only at last_result.
  message_ptr build(const char* method, const char* to, const char* from = kCaller, const char* route = nullptr) {
    osip_message_t* request = nullptr;
    locked([&] { last_result = generating_request_out_of_dialog(&request, method, to, "UDP", from, route); });
    EXPECT_EQ(last_result == 0, request != nullptr);
    return message_ptr(request);
  }

  // An initial INVITE with its Contact, as the call API makes it.
  std::string contact_of_invite(const char* from) {
    message_ptr request = build("INVITE", kCallee, from);
    // Without a request there is nothing to add a Contact to; last_result then still holds the
    // builder's error. Otherwise the next line overwrites it with the result of adding the
    // Contact.
    if (request == nullptr) return "";
    locked([&] { last_result = _sipua_dialog_add_contact(request.get(), nullptr); });
    return header_of(request.get(), "Contact");
  }

  // Starts as an error, so that a test reading it before a build cannot take it for success.
  int last_result = SIPUA_UNDEFINED_ERROR;
};

TEST_F(OutOfDialogRequest, InviteCarriesTheHeadersOfANewRequest) {
  message_ptr request = build("INVITE", kCallee);
  ASSERT_NE(request, nullptr);
  // The whole text is compared, so the order of the headers is checked too. normalized() replaces
  // digits only up to the end of the Call-ID line: a Call-ID such as 123@host would stay as it is
  // and fail here.
  EXPECT_EQ(normalized(text_of(request.get())),
            "INVITE sip:bob@example.com SIP/2.0\r\n"
            "Via: SIP/2.0/UDP " +
                local_host_port() +
                ";rport;branch=z9hG4bK<branch>\r\n"
                "From: \"Alice\" <sip:alice@example.org>;tag=<tag>\r\n"
                "To: <sip:bob@example.com>\r\n"
                "Call-ID: <call-id>\r\n"
                "CSeq: 20 INVITE\r\n"
                "Max-Forwards: 70\r\n"
                "User-Agent: sipua/1.0.0\r\n"
                "Content-Length: 0\r\n\r\n");
  // The marks above hide the random values, so their form is checked on the parsed message: digits
  // only, at most ten of them, and no more than 4294967295.
  EXPECT_TRUE(is_random_number_text(request->call_id->number));
  EXPECT_EQ(request->call_id->host, nullptr);
  osip_generic_param_t* tag = find_param(&request->from->gen_params, "tag");
  ASSERT_NE(tag, nullptr);
  EXPECT_TRUE(is_random_number_text(tag->gvalue));
}

TEST_F(OutOfDialogRequest, FreshRequestsGetTheirOwnCallIdTagAndBranch) {
  // Both calls get the same arguments, so a difference between the two messages can come only from
  // values made anew for each request.
  message_ptr first = build("MESSAGE", kCallee);
  message_ptr second = build("MESSAGE", kCallee);
  ASSERT_TRUE(first != nullptr && second != nullptr);
  EXPECT_STRNE(first->call_id->number, second->call_id->number);
  EXPECT_STRNE(find_param(&first->from->gen_params, "tag")->gvalue,
               find_param(&second->from->gen_params, "tag")->gvalue);
  // Protocol, host and port are equal in both Vias, which leaves the branch as the part that has
  // to differ.
  EXPECT_NE(top_via_of(first.get()), top_via_of(second.get()));
}

TEST_F(OutOfDialogRequest, CSeqIsOneForRegisterAndTwentyForEveryOtherMethod) {
  struct cseq_case {
    const char* method;
    const char* cseq;
    const char* accept;
  };
  // header_of() gives an empty string for an absent header, so an empty accept means that the
  // request has no Accept.
  const cseq_case cases[] = {
      {.method = "REGISTER", .cseq = "1 REGISTER", .accept = ""},
      {.method = "INVITE", .cseq = "20 INVITE", .accept = ""},
      {.method = "SUBSCRIBE", .cseq = "20 SUBSCRIBE", .accept = ""},
      {.method = "MESSAGE", .cseq = "20 MESSAGE", .accept = ""},
      {.method = "OPTIONS", .cseq = "20 OPTIONS", .accept = "application/sdp"},
  };
  for (const cseq_case& entry : cases) {
    // REGISTER takes the route argument as registrar and the From as To.
    bool is_register = std::string(entry.method) == "REGISTER";
    // For REGISTER the callee is null and the route argument is the registrar's URI; the other
    // methods get a callee and no route.
    message_ptr request = build(entry.method, is_register ? nullptr : kCallee, kCaller,
                                is_register ? "sip:registrar.example.org" : nullptr);
    ASSERT_NE(request, nullptr) << entry.method;
    EXPECT_EQ(header_of(request.get(), "CSeq"), entry.cseq);
    EXPECT_EQ(header_of(request.get(), "Accept"), entry.accept) << entry.method;
  }
  // The loop looks at CSeq and Accept; this second REGISTER is for the request line and the To.
  // The To equals the caller without a tag, so the tag that the From gets is not copied along.
  message_ptr registration = build("REGISTER", nullptr, kCaller, "sip:registrar.example.org");
  ASSERT_NE(registration, nullptr);
  // rfind() with position 0 can match only at the very start of the text, so a result of 0 means
  // that the text begins with this line.
  EXPECT_EQ(text_of(registration.get()).rfind("REGISTER sip:registrar.example.org SIP/2.0\r\n", 0), 0u);
  EXPECT_EQ(header_of(registration.get(), "To"), "\"Alice\" <sip:alice@example.org>");
}

TEST_F(OutOfDialogRequest, AllowedUriHeadersBecomeHeadersAndLeaveTheRequestUri) {
  // The refused Call-ID stands between two allowed headers, which shows that dropping one does not
  // end the reading of the list. The %20 in Subject has to arrive as a plain space.
  message_ptr request = build("INVITE", "<sip:bob@example.com?Subject=lunch%20today&Call-ID=evil&Priority=urgent>");
  ASSERT_NE(request, nullptr);
  std::string text = text_of(request.get());
  EXPECT_EQ(text.rfind("INVITE sip:bob@example.com SIP/2.0\r\n", 0), 0u) << text;
  EXPECT_EQ(header_of(request.get(), "To"), "<sip:bob@example.com>");
  EXPECT_EQ(header_of(request.get(), "Subject"), "lunch today");
  EXPECT_EQ(header_of(request.get(), "Priority"), "urgent");
  // The search covers the whole text, so the refused value may not survive in the request line,
  // the To or a header of its own.
  EXPECT_EQ(text.find("evil"), std::string::npos) << text;
  EXPECT_TRUE(is_random_number_text(request->call_id->number));
}

TEST_F(OutOfDialogRequest, UriHeadersThatRouteAuthenticateOrIdentifyAreRefused) {
  // Upper, lower and mixed case show that names are compared ignoring case. The single letters are
  // the compact forms of SIP: v for Via, m for Contact, i for Call-ID, f for From and t for To.
  const char* refused[] = {"Route",
                           "record-route",
                           "VIA",
                           "v",
                           "Max-Forwards",
                           "Authorization",
                           "Proxy-Authorization",
                           "Contact",
                           "m",
                           "CSeq",
                           "call-id",
                           "i",
                           "From",
                           "f",
                           "To",
                           "T"};
  for (const char* name : refused) {
    // The value reads <sip:evil.example.net;lr> once decoded. It is escaped because a plain >
    // would close the To URI early. The host name serves as the mark searched for below.
    std::string to = std::string("<sip:bob@example.com?") + name + "=%3Csip:evil.example.net%3Blr%3E>";
    message_ptr request = build("INVITE", to.c_str());
    // A refused header is left out without failing the request, so a message is still expected for
    // each name.
    ASSERT_NE(request, nullptr) << name;
    std::string text = text_of(request.get());
    EXPECT_EQ(text.find("evil"), std::string::npos) << name << "\n" << text;
    // The builder's own headers must be unharmed as well: one Via, and Max-Forwards still at 70
    // instead of the text from the URI.
    EXPECT_EQ(count_headers(text, "Via"), 1) << name;
    EXPECT_EQ(header_of(request.get(), "Max-Forwards"), "70") << name;
  }
}

TEST_F(OutOfDialogRequest, LooseRouteKeepsTheCalleeAsRequestUri) {
  // The lr parameter is what makes this a loose route; the strict case further down uses the same
  // proxy without it.
  message_ptr request = build("INVITE", kCallee, kCaller, "<sip:proxy.example.net;lr>");
  ASSERT_NE(request, nullptr);
  std::string text = text_of(request.get());
  EXPECT_EQ(text.rfind("INVITE sip:bob@example.com SIP/2.0\r\n", 0), 0u) << text;
  // count_headers() looks for a line break followed by the full name, so a Record-Route line would
  // not be counted as a Route.
  EXPECT_EQ(count_headers(text, "Route"), 1);
  EXPECT_EQ(header_of(request.get(), "Route"), "<sip:proxy.example.net;lr>");
}

TEST_F(OutOfDialogRequest, StrictRouteBecomesTheRequestUriAndTheCalleeTheRoute) {
  // The callee has a URI header here, because the callee moves into the Route and its headers must
  // not move with it.
  message_ptr request = build("INVITE", "<sip:bob@example.com?Subject=hi>", kCaller, "<sip:proxy.example.net>");
  ASSERT_NE(request, nullptr);
  std::string text = text_of(request.get());
  EXPECT_EQ(text.rfind("INVITE sip:proxy.example.net SIP/2.0\r\n", 0), 0u) << text;
  EXPECT_EQ(count_headers(text, "Route"), 1);
  // The URI's headers went into the request, not into the route.
  EXPECT_EQ(header_of(request.get(), "Route"), "<sip:bob@example.com>");
  EXPECT_EQ(header_of(request.get(), "Subject"), "hi");
}

TEST_F(OutOfDialogRequest, ViaTakesTheAddressOfTheFromUserButNeverTheAccountPort) {
  // The interface address is kept as inet_pton() wrote it, in network byte order, and ties the
  // mapping below to 192.0.2.7.
  in_addr interface {};
  inet_pton(AF_INET, kLocalAddress, &interface);
  locked([&] {
    // The number holds the address with its first octet in the highest byte: CB, 00, 71, 05 are
    // 203, 0, 113, 5. The node and its name come from the library's allocator, so they can be
    // released with osip_free().
    auto* node = static_cast<nat_mapping*>(osip_malloc(sizeof(nat_mapping)));
    *node = nat_mapping{osip_strdup("bob"), 0xCB007105u /* 203.0.113.5 */, nullptr, nullptr};
    Qelm_Mapped_Addr[0] = nat_address_record{interface.s_addr, node};
  });
  locked([] { PORT_Set_Port_For_Account(40000, "bob", "198.51.100.20"); });

  message_ptr from_bob = build("MESSAGE", kCallee, "<sip:bob@example.org>");
  // Carol has no mapping, so her Via falls back to the local address; the mapping of bob does not
  // apply to the whole interface.
  message_ptr from_carol = build("MESSAGE", kCallee, "<sip:carol@example.org>");
  ASSERT_TRUE(from_bob != nullptr && from_carol != nullptr);
  EXPECT_EQ(top_via_of(from_bob.get()).rfind("SIP/2.0/UDP 203.0.113.5:" + port_text() + ";", 0), 0u)
      << top_via_of(from_bob.get());
  EXPECT_EQ(top_via_of(from_carol.get()).rfind("SIP/2.0/UDP " + local_host_port() + ";", 0), 0u)
      << top_via_of(from_carol.get());
}

TEST_F(OutOfDialogRequest, BadCalleeOrCallerIsRefusedWithNothingHandedOut) {
  message_ptr bad_callee = build("INVITE", "not a uri");
  // Only the sign is checked, so a different negative error code would still count as a refusal.
  EXPECT_LT(last_result, 0);
  EXPECT_EQ(trace.count("ERROR: callee address does not seems to be a sipurl: not a uri\n"), 1);
  message_ptr no_callee = build("INVITE", nullptr);
  EXPECT_LT(last_result, 0);
  message_ptr bad_caller = build("INVITE", kCallee, "not a uri");
  EXPECT_LT(last_result, 0);
  // The From is valid here; the refusal comes from the route argument, which REGISTER uses as the
  // registrar.
  message_ptr bad_registrar = build("REGISTER", nullptr, kCaller, "not a uri");
  EXPECT_LT(last_result, 0);
}

// Uses no fixture, because the fixture starts listening. The stack is initialized here but has no
// transport, and sipua_quit() ends it again.
TEST(OutOfDialogRequestWithoutTransport, IsRefusedAsNoNetwork) {
  ASSERT_EQ(sipua_init(), 0);
  // A value other than null that is never dereferenced. Finding null afterwards proves that the
  // builder itself cleared the output before it refused.
  osip_message_t* request = reinterpret_cast<osip_message_t*>(1);
  EXPECT_EQ(generating_request_out_of_dialog(&request, "INVITE", kCallee, "UDP", kCaller, nullptr), SIPUA_NO_NETWORK);
  EXPECT_EQ(request, nullptr);
  sipua_reg registration{};
  EXPECT_EQ(generating_register(&registration, &request, "UDP", kCaller, "sip:example.org", nullptr, 60),
            SIPUA_NO_NETWORK);
  // The null request is reported as a missing network here, but as a bad parameter once the stack
  // listens, so the transport is checked before the argument.
  EXPECT_EQ(_sipua_dialog_add_contact(nullptr, nullptr), SIPUA_NO_NETWORK);
  sipua_quit();
}

TEST_F(OutOfDialogRequest, InviteContactHasTheDiscoveredAddressAndTheListeningPort) {
  // The From has a display name, "Alice", and the Contact is expected without it: only the user
  // part is taken over.
  EXPECT_EQ(contact_of_invite(kCaller), "<sip:alice@" + local_host_port() + ">");
  EXPECT_EQ(last_result, 0);
  // A From without a user gives a Contact without user and without the @ sign.
  EXPECT_EQ(contact_of_invite("<sip:example.org>"), "<sip:" + local_host_port() + ">");
}

TEST_F(OutOfDialogRequest, InviteContactNamesTheTransportWhenItIsNotUdp) {
  for (const char* name : {"TCP", "TLS", "DTLS-UDP"}) {
    // The request is still built for "UDP" and the socket does not change; only the transport name
    // in the context does, so the parameter must come from there.
    locked([&] { copy_text(sipua_ctx.fixed.transport_name, name); });
    EXPECT_EQ(contact_of_invite(kCaller), "<sip:alice@" + local_host_port() + ";transport=" + name + ">");
  }
  // In lower case the name still counts as UDP, so no parameter is added.
  locked([] { copy_text(sipua_ctx.fixed.transport_name, "udp"); });
  EXPECT_EQ(contact_of_invite(kCaller), "<sip:alice@" + local_host_port() + ">");
}

TEST_F(OutOfDialogRequest, InviteContactOnIpv6HasTheAddressInBrackets) {
  // Only the address family is switched, which makes the fixed route source answer with
  // 2001:db8::7. The brackets separate the colons of the address from the one before the port.
  locked([] { tl_udp.family = AF_INET6; });
  std::string contact = contact_of_invite(kCaller);
  // Put back before the comparison, since tl_udp is shared and its socket is still an IPv4 one.
  locked([] { tl_udp.family = AF_INET; });
  EXPECT_EQ(contact, "<sip:alice@[2001:db8::7]:" + port_text() + ">");
}

TEST_F(OutOfDialogRequest, InviteContactTakesTheAccountsPublicAddressAndPort) {
  locked([] {
    // Carol's record is usable but belongs to another user, so it must not reach the Contact of
    // alice.
    PORT_Set_Port_For_Account(40001, "carol", "198.51.100.30");
    PORT_Set_Port_For_Account(0, "alice", "198.51.100.99");
  });
  // A record with port 0 is passed over.
  EXPECT_EQ(contact_of_invite("<sip:alice@example.org>"), "<sip:alice@" + local_host_port() + ">");
  locked([] {
    PORT_Set_Port_For_Account(40002, "Alice", "198.51.100.21");
    PORT_Set_Port_For_Account(40004, "dave", nullptr);
    // Longer than the limit on purpose: of the 80 characters the Contact shows the first 64.
    PORT_Set_Port_For_Account(40005, "erin", std::string(80, 'h').c_str());
  });
  // "Alice" replaced the record of "alice" and matches "ALICE", all ignoring case.
  EXPECT_EQ(contact_of_invite("<sip:ALICE@example.org>"), "<sip:ALICE@198.51.100.21:40002>");
  EXPECT_EQ(contact_of_invite("<sip:dave@example.org>"), "<sip:dave@" + std::string(kLocalAddress) + ":40004>");
  EXPECT_EQ(contact_of_invite("<sip:erin@example.org>"), "<sip:erin@" + std::string(64, 'h') + ":40005>");
  EXPECT_EQ(contact_of_invite("<sip:frank@example.org>"), "<sip:frank@" + local_host_port() + ">");
}

TEST_F(OutOfDialogRequest, InviteContactTakesTheMasqueradeAddressOnlyTowardsPublicHosts) {
  sipua_masquerade_contact("203.0.113.9", 5999);
  struct masquerade_case {
    const char* callee;
    // The private callee shows that address and port are decided apart: the masquerade address is
    // withheld there, yet its port 5999 is still used with the local address.
    std::string contact;
  };
  const masquerade_case cases[] = {
      {.callee = "<sip:bob@198.51.100.2>", .contact = "<sip:alice@203.0.113.9:5999>"},
      {.callee = "<sip:bob@192.168.1.5>", .contact = "<sip:alice@" + std::string(kLocalAddress) + ":5999>"},
  };
  for (const masquerade_case& entry : cases) {
    message_ptr request = build("INVITE", entry.callee);
    ASSERT_NE(request, nullptr);
    locked([&] { EXPECT_EQ(_sipua_dialog_add_contact(request.get(), nullptr), 0); });
    EXPECT_EQ(header_of(request.get(), "Contact"), entry.contact) << entry.callee;
  }
  // Counted before the next request goes to the same host, which could log the line again.
  EXPECT_EQ(trace.count("sipua: here is the resolved destination host=198.51.100.2\n"), 1);
  // The account's public address wins over the masquerade address.
  locked([] { PORT_Set_Port_For_Account(40006, "alice", "198.51.100.50"); });
  message_ptr request = build("INVITE", "<sip:bob@198.51.100.2>");
  ASSERT_NE(request, nullptr);
  locked([&] { EXPECT_EQ(_sipua_dialog_add_contact(request.get(), nullptr), 0); });
  EXPECT_EQ(header_of(request.get(), "Contact"), "<sip:alice@198.51.100.50:40006>");
}

TEST_F(OutOfDialogRequest, ContactNeedsATopViaAndAFrom) {
  message_ptr request = build("INVITE", kCallee);
  ASSERT_NE(request, nullptr);
  osip_via_t* via = static_cast<osip_via_t*>(osip_list_get(&request->vias, 0));
  // Removing an entry from the list does not free it, so the Via is fetched first and freed by
  // hand.
  osip_list_remove(&request->vias, 0);
  osip_via_free(via);
  locked([&] {
    EXPECT_EQ(_sipua_dialog_add_contact(request.get(), nullptr), SIPUA_SYNTAXERROR);
    EXPECT_EQ(_sipua_dialog_add_contact(nullptr, nullptr), SIPUA_BADPARAMETER);
  });
  EXPECT_EQ(trace.count("sipua: missing via header\n"), 1);
  // The refusal has to leave the request without a half-made Contact.
  EXPECT_EQ(osip_list_size(&request->contacts), 0);

  message_ptr without_from = build("INVITE", kCallee);
  ASSERT_NE(without_from, nullptr);
  // The pointer is cleared after freeing, because the message frees its From again when it is
  // released.
  osip_from_free(without_from->from);
  without_from->from = nullptr;
  locked([&] { EXPECT_EQ(_sipua_dialog_add_contact(without_from.get(), nullptr), SIPUA_SYNTAXERROR); });
}

// Builds on the out-of-dialog fixture for last_result and the NAT set-up, but calls the separate
// PUBLISH builder, which takes no method or transport name.
class PublishRequest : public OutOfDialogRequest {
 protected:
  message_ptr publish(const char* to, const char* route) {
    osip_message_t* request = nullptr;
    locked([&] { last_result = generating_publish(&request, to, kCaller, route); });
    return message_ptr(request);
  }
};

TEST_F(PublishRequest, GoesToTheAddressOfRecordWithAnEmptyRouteCountingAsNone) {
  // The empty string is passed instead of null, the case in which a route is given but says
  // nothing. Treated as a real route, it could not be parsed as a URI.
  message_ptr request = publish("<sip:alice@example.org>", "");
  ASSERT_NE(request, nullptr);
  std::string text = text_of(request.get());
  EXPECT_EQ(text.rfind("PUBLISH sip:alice@example.org SIP/2.0\r\n", 0), 0u) << text;
  EXPECT_EQ(header_of(request.get(), "CSeq"), "20 PUBLISH");
  EXPECT_EQ(count_headers(text, "Route"), 0);
  EXPECT_EQ(count_headers(text, "Contact"), 0);

  // A route with content still counts: this one appears as the Route header, so the rule above
  // drops only the empty one.
  message_ptr routed = publish("<sip:alice@example.org>", "<sip:proxy.example.net;lr>");
  ASSERT_NE(routed, nullptr);
  EXPECT_EQ(header_of(routed.get(), "Route"), "<sip:proxy.example.net;lr>");
}

TEST_F(PublishRequest, RefusesAnEmptyTo) {
  // Comparing the result with null checks that nothing is handed out; publish() does not compare
  // code and message itself, unlike build().
  EXPECT_EQ(publish("", nullptr), nullptr);
  EXPECT_EQ(last_result, SIPUA_BADPARAMETER);
}

}  // namespace
}  // namespace sipua
