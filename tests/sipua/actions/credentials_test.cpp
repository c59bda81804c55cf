// The credential store and the credentials added to requests.
//
// Scenarios (RFC 2617 sections 1.2 and 3.2.1, RFC 3261 sections 22.2 and 22.3):
// - lookup by user and realm: quoted and bare realms match ignoring case, a realm is not matched as a prefix, an
//   empty challenge realm matches only a credential for any realm, and one user never gets another user's record;
// - a credential for the same user and realm replaces the stored one, and long texts are kept whole;
// - a 401 adds Authorization and a 407 Proxy-Authorization, each with a fresh client nonce; no credential gives
//   -6 and no header; a later request of the same Call-ID answers the cached challenge with the next nonce count,
//   in the header of the challenge's code, and a request of another Call-ID gets none.
#include "auth/credentials.h"

#include <gtest/gtest.h>

#include <string>

#include "auth/authorization.h"
#include "core/sipua_internal.h"
#include "support/parsed_message.h"
#include "support/stack_fixture.h"

namespace sipua {
namespace {

using sipua_test::parse_sip;
using sipua_test::parsed_message;

class Credentials : public sipua_test::StackFixture {};

struct lookup_case {
  const char* user;
  const char* realm;
  const char* expected_userid;  // null: no credential
};

TEST_F(Credentials, LookupMatchesTheUsersOwnRealmWithoutQuotesOrPrefixes) {
  locked([] {
    ASSERT_EQ(sipua_add_authentication_info("alice", "alice-example", "pw1", nullptr, "example.org"), 0);
    ASSERT_EQ(sipua_add_authentication_info("alice", "alice-any", "pw2", nullptr, nullptr), 0);
    ASSERT_EQ(sipua_add_authentication_info("bob", "bob-other", "pw3", nullptr, "other.net"), 0);
  });
  const lookup_case cases[] = {
      {.user = "alice",
       .realm = "\"example.org\"",
       .expected_userid = "alice-example"},                                           // quoted, as challenges carry it
      {.user = "alice", .realm = "example.org", .expected_userid = "alice-example"},  // bare
      {.user = "ALICE", .realm = "\"EXAMPLE.ORG\"", .expected_userid = "alice-example"},  // case ignored
      {.user = "alice", .realm = "\"example\"", .expected_userid = "alice-any"},          // a prefix is another realm
      {.user = "alice",
       .realm = "\"\"",
       .expected_userid = "alice-any"},  // an empty realm only finds the any-realm record
      {.user = "alice", .realm = "other.net", .expected_userid = "alice-any"},  // bob's realm, but alice's own fallback
      {.user = "bob", .realm = "other.net", .expected_userid = "bob-other"},
      {.user = "bob", .realm = "example.org", .expected_userid = nullptr},  // alice's credentials never answer for bob
      {.user = "carol", .realm = "example.org", .expected_userid = nullptr},
      {.user = "alice", .realm = nullptr, .expected_userid = "alice-any"},  // no realm: the newest of the user
  };
  locked([&] {
    for (const lookup_case& c : cases) {
      sipua_authinfo* found = sipua_find_authentication_info(c.user, c.realm);
      SCOPED_TRACE(std::string(c.user) + " / " + (c.realm != nullptr ? c.realm : "(null)"));
      if (c.expected_userid == nullptr) {
        EXPECT_EQ(found, nullptr);
      } else {
        ASSERT_NE(found, nullptr);
        EXPECT_STREQ(found->userid, c.expected_userid);
      }
    }
  });
}

TEST_F(Credentials, SameUserAndRealmReplacesAndLongTextsAreKeptWhole) {
  std::string long_password(300, 'p');
  std::string long_realm = "realm-" + std::string(80, 'r');
  locked([&] {
    EXPECT_EQ(sipua_add_authentication_info("", "id", "pw", nullptr, nullptr), SIPUA_BADPARAMETER);
    EXPECT_EQ(sipua_add_authentication_info("alice", "id", "", "", nullptr), SIPUA_BADPARAMETER);
    for (int round = 0; round < 5; ++round)
      ASSERT_EQ(sipua_add_authentication_info("alice", "id", "old", nullptr, "\"Example.org\""), 0);
    ASSERT_EQ(sipua_add_authentication_info("alice", "id", long_password.c_str(), "ffff", "example.org"), 0);
    ASSERT_EQ(sipua_add_authentication_info("alice", "id2", "x", nullptr, long_realm.c_str()), 0);
    int records = 0;
    for (sipua_authinfo* record = sipua_ctx.credentials; record != nullptr; record = record->next) ++records;
    EXPECT_EQ(records, 2);
    sipua_authinfo* found = sipua_find_authentication_info("alice", "example.org");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->passwd, long_password);
    EXPECT_STREQ(found->ha1, "");  // a password wins over a hash given with it
    ASSERT_NE(sipua_find_authentication_info("alice", long_realm.c_str()), nullptr);
    sipua_clear_authentication_info();
    EXPECT_EQ(sipua_ctx.credentials, nullptr);
  });
}

std::string register_text(const std::string& call_id) {
  return "REGISTER sip:127.0.0.1 SIP/2.0\r\n"
         "Via: SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bK77\r\n"
         "From: <sip:alice@127.0.0.1>;tag=a1\r\n"
         "To: <sip:alice@127.0.0.1>\r\n"
         "Call-ID: " +
         call_id +
         "\r\n"
         "CSeq: 1 REGISTER\r\n"
         "Content-Length: 0\r\n\r\n";
}

std::string challenge_text(int status, const char* header) {
  return "SIP/2.0 " + std::to_string(status) +
         " Challenge\r\n"
         "Via: SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bK77\r\n"
         "From: <sip:alice@127.0.0.1>;tag=a1\r\n"
         "To: <sip:alice@127.0.0.1>;tag=s1\r\n"
         "Call-ID: reg-1@127.0.0.1\r\n"
         "CSeq: 1 REGISTER\r\n" +
         header +
         ": Digest realm=\"127.0.0.1\", nonce=\"abc123\", qop=\"auth\"\r\n"
         "Content-Length: 0\r\n\r\n";
}

const char* param_of(osip_list_t* headers, int position, char* osip_authorization_t::*field) {
  auto* header = static_cast<osip_authorization_t*>(osip_list_get(headers, position));
  return header != nullptr ? header->*field : nullptr;
}

TEST_F(Credentials, ChallengesAreAnsweredInTheHeaderOfTheirCodeAndCachedForTheCallId) {
  parsed_message first = parse_sip(register_text("reg-1@127.0.0.1"));
  parsed_message second = parse_sip(register_text("reg-2@127.0.0.1"));
  parsed_message www = parse_sip(challenge_text(401, "WWW-Authenticate"));
  parsed_message proxy = parse_sip(challenge_text(407, "Proxy-Authenticate"));
  locked([&] {
    EXPECT_EQ(sipua_add_authentication_information(first.get(), www.get()), SIPUA_NOTFOUND);
    EXPECT_EQ(osip_list_size(&first->authorizations), 0);

    ASSERT_EQ(sipua_add_authentication_info("alice", "alice", "secret", nullptr, "127.0.0.1"), 0);
    ASSERT_EQ(sipua_add_authentication_information(first.get(), www.get()), 0);
    ASSERT_EQ(osip_list_size(&first->authorizations), 1);
    EXPECT_STREQ(param_of(&first->authorizations, 0, &osip_authorization_t::nonce_count), "00000001");
    ASSERT_EQ(sipua_add_authentication_information(second.get(), proxy.get()), 0);
    ASSERT_EQ(osip_list_size(&second->proxy_authorizations), 1);
    std::string cnonce_www = param_of(&first->authorizations, 0, &osip_authorization_t::cnonce);
    std::string cnonce_proxy = param_of(&second->proxy_authorizations, 0, &osip_authorization_t::cnonce);
    EXPECT_NE(cnonce_www, cnonce_proxy);  // a fresh client nonce for each challenge
  });

  parsed_message later_first = parse_sip(register_text("reg-1@127.0.0.1"));
  parsed_message later_second = parse_sip(register_text("reg-2@127.0.0.1"));
  parsed_message other_call = parse_sip(register_text("reg-3@127.0.0.1"));
  locked([&] {
    ASSERT_EQ(sipua_add_authentication_information(later_first.get(), nullptr), 0);
    ASSERT_EQ(osip_list_size(&later_first->authorizations), 1);
    EXPECT_EQ(osip_list_size(&later_first->proxy_authorizations), 0);
    EXPECT_STREQ(param_of(&later_first->authorizations, 0, &osip_authorization_t::nonce_count), "00000002");
    ASSERT_EQ(sipua_add_authentication_information(later_second.get(), nullptr), 0);
    EXPECT_EQ(osip_list_size(&later_second->authorizations), 0);
    ASSERT_EQ(osip_list_size(&later_second->proxy_authorizations), 1);
    ASSERT_EQ(sipua_add_authentication_information(other_call.get(), nullptr), 0);
    EXPECT_EQ(osip_list_size(&other_call->authorizations) + osip_list_size(&other_call->proxy_authorizations), 0);
  });
}

}  // namespace
}  // namespace sipua
