// The nonce cache: the last challenge per Call-ID and realm.
//
// Scenarios: a stored challenge keeps the whole Call-ID, a copy of the challenge, a fresh client nonce, the
// count 1 and its answer code; the same Call-ID and realm (case aside) replaces the challenge,
// restarts the count, draws a new client nonce and takes the new code; another realm takes another entry;
// Call-IDs alike in their first 63 characters stay apart; the 101st entry is refused with its trace and nothing
// is evicted; forgetting a Call-ID removes every entry of it, an unknown one gives -6; a cached entry answers
// later requests with its own client nonce and a rising nc (RFC 2617 section 3.2.2); system client nonces are
// 8 lower-case hexadecimal digits and differ; sipua_quit empties the cache.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "auth/auth.h"
#include "core/sipua_internal.h"
#include "support/auth_headers.h"
#include "support/trace_capture.h"

namespace sipua {
namespace {

using sipua_test::challenge_from;
using sipua_test::challenge_ptr;
using sipua_test::TraceCapture;

challenge_ptr challenge(const std::string& realm, const std::string& nonce = "n1") {
  std::string text = "Digest nonce=\"" + nonce + "\", qop=\"auth\"";
  if (!realm.empty()) text += ", realm=" + realm;
  return challenge_from(text);
}

int injected_count = 0;
void counting_nonce(char out[kClientNonceDigits + 1]) {
  std::snprintf(out, kClientNonceDigits + 1, "%08x", ++injected_count);
}

class NonceCache : public testing::Test {
 protected:
  void SetUp() override {
    injected_count = 0;
    set_client_nonce_source(counting_nonce);
    ASSERT_EQ(sipua_init(), 0);
  }
  void TearDown() override {
    sipua_quit();
    set_client_nonce_source(nullptr);
  }

  static int store(const std::string& call_id, const std::string& realm, int code = 401,
                   const std::string& nonce = "n1") {
    challenge_ptr header = challenge(realm, nonce);
    EXPECT_NE(header, nullptr);
    return _sipua_store_nonce(call_id.c_str(), header.get(), code);
  }

  static int entries_of(const std::string& call_id) {
    int count = 0;
    for (const sipua_nonce_entry& entry : sipua_ctx.nonces)
      if (entry.call_id != nullptr && call_id == entry.call_id) ++count;
    return count;
  }

  static int entries_in_use() {
    int count = 0;
    for (const sipua_nonce_entry& entry : sipua_ctx.nonces) count += entry.call_id != nullptr;
    return count;
  }

  TraceCapture trace;
};

TEST_F(NonceCache, StoredChallengeKeepsWholeCallIdCopyCountAndCode) {
  const std::string call_id = std::string(120, 'c') + "@example.org";
  challenge_ptr header = challenge("\"example.org\"");
  ASSERT_EQ(_sipua_store_nonce(call_id.c_str(), header.get(), 407), 0);
  const sipua_nonce_entry& entry = sipua_ctx.nonces[0];
  EXPECT_EQ(std::string(entry.call_id), call_id);
  ASSERT_NE(entry.challenge, nullptr);
  EXPECT_NE(entry.challenge, header.get());
  EXPECT_STREQ(entry.challenge->nonce, "\"n1\"");
  EXPECT_STREQ(entry.cnonce, "00000001");
  EXPECT_EQ(entry.nonce_count, 1);
  EXPECT_EQ(entry.answer_code, 407);
}

TEST_F(NonceCache, RealmAndCallIdDecideWhetherAnEntryIsReplaced) {
  struct store_case {
    const char* call_id;
    const char* realm;
    int code;
    int entries_after;
  };
  // Applied in order on one cache.
  const store_case cases[] = {
      {.call_id = "a@host", .realm = "\"example.org\"", .code = 401, .entries_after = 1},  // first challenge
      {.call_id = "A@HOST",
       .realm = "\"Example.ORG\"",
       .code = 407,
       .entries_after = 1},  // same Call-ID and realm, case aside: replaced
      {.call_id = "a@host",
       .realm = "\"example.com\"",
       .code = 401,
       .entries_after = 2},                                                            // another realm: a second entry
      {.call_id = "a@host", .realm = "\"example\"", .code = 401, .entries_after = 3},  // a prefix is another realm
      {.call_id = "a@host", .realm = "", .code = 401, .entries_after = 4},  // no realm is another realm again
      {.call_id = "a@host", .realm = "", .code = 401, .entries_after = 4},  // and matches itself
      {.call_id = "b@host", .realm = "\"example.org\"", .code = 401, .entries_after = 5},  // another Call-ID
  };
  for (const store_case& c : cases) {
    SCOPED_TRACE(std::string(c.call_id) + " " + c.realm);
    EXPECT_EQ(store(c.call_id, c.realm, c.code, "fresh"), 0);
    EXPECT_EQ(entries_in_use(), c.entries_after);
  }
}

TEST_F(NonceCache, NewChallengeRestartsCountAndTakesNewClientNonceAndCode) {
  ASSERT_EQ(store("a@host", "\"example.org\"", 401, "first"), 0);
  sipua_ctx.nonces[0].nonce_count = 5;
  ASSERT_EQ(store("a@host", "\"example.org\"", 407, "second"), 0);
  const sipua_nonce_entry& entry = sipua_ctx.nonces[0];
  EXPECT_STREQ(entry.challenge->nonce, "\"second\"");
  EXPECT_EQ(entry.nonce_count, 1);
  EXPECT_STREQ(entry.cnonce, "00000002");
  EXPECT_EQ(entry.answer_code, 407);
}

TEST_F(NonceCache, CallIdsAlikeInTheirFirstCharactersStayApart) {
  const std::string prefix(63, 'x');
  ASSERT_EQ(store(prefix + "1", "\"r\""), 0);
  ASSERT_EQ(store(prefix + "2", "\"r\""), 0);
  EXPECT_EQ(entries_in_use(), 2);
  EXPECT_EQ(_sipua_delete_nonce((prefix + "1").c_str()), 0);
  EXPECT_EQ(entries_of(prefix + "2"), 1);
}

TEST_F(NonceCache, HundredAndFirstEntryIsRefusedAndNothingIsEvicted) {
  for (int i = 0; i < MAX_SIPUA_HTTP_AUTH; ++i) ASSERT_EQ(store("call-" + std::to_string(i), "\"r\""), 0);
  EXPECT_EQ(store("call-100", "\"r\""), -1);
  EXPECT_EQ(trace.count("Compile with higher MAX_SIPUA_HTTP_AUTH value (current=100)\n"), 1);
  EXPECT_EQ(entries_of("call-100"), 0);
  EXPECT_EQ(entries_of("call-0"), 1);
  // A cached Call-ID and realm is still replaced in a full cache.
  EXPECT_EQ(store("call-0", "\"r\"", 401, "again"), 0);
  EXPECT_EQ(_sipua_delete_nonce("call-42"), 0);
  EXPECT_EQ(store("call-100", "\"r\""), 0);
}

TEST_F(NonceCache, ForgettingACallIdRemovesEveryEntryOfIt) {
  ASSERT_EQ(store("a@host", "\"one\""), 0);
  ASSERT_EQ(store("b@host", "\"one\""), 0);
  ASSERT_EQ(store("a@host", "\"two\""), 0);
  EXPECT_EQ(_sipua_delete_nonce("A@Host"), 0);
  EXPECT_EQ(entries_of("a@host"), 0);
  EXPECT_EQ(entries_of("b@host"), 1);
  EXPECT_EQ(_sipua_delete_nonce("a@host"), -6);
  EXPECT_EQ(_sipua_delete_nonce("never@host"), -6);
  EXPECT_EQ(entries_of("b@host"), 1);
}

TEST_F(NonceCache, BadArgumentsAreRefused) {
  challenge_ptr header = challenge("\"r\"");
  EXPECT_EQ(_sipua_store_nonce(nullptr, header.get(), 401), -2);
  EXPECT_EQ(_sipua_store_nonce("", header.get(), 401), -2);
  EXPECT_EQ(_sipua_store_nonce("a@host", nullptr, 401), -2);
  EXPECT_EQ(_sipua_store_nonce("a@host", header.get(), 200), -2);
  EXPECT_EQ(entries_in_use(), 0);
}

// What the credentials step does for a later request of the same Call-ID: raise the count, answer with the
// entry's challenge and client nonce.
TEST_F(NonceCache, CachedEntryAnswersWithItsClientNonceAndARisingCount) {
  ASSERT_EQ(store("a@host", "\"example.org\""), 0);
  sipua_nonce_entry& entry = sipua_ctx.nonces[0];
  for (const char* expected_nc : {"00000002", "00000003"}) {
    ++entry.nonce_count;
    osip_authorization_t* header = nullptr;
    ASSERT_EQ(__sipua_create_authorization_header(entry.challenge, "sip:example.org", "alice", "secret", nullptr,
                                                  &header, "REGISTER", entry.cnonce, entry.nonce_count),
              0);
    EXPECT_STREQ(header->nonce_count, expected_nc);
    EXPECT_EQ(std::string(header->cnonce), "\"" + std::string(entry.cnonce) + "\"");
    osip_authorization_free(header);
  }
}

TEST_F(NonceCache, QuitEmptiesTheCache) {
  ASSERT_EQ(store("a@host", "\"one\""), 0);
  ASSERT_EQ(store("a@host", "\"two\""), 0);
  sipua_quit();
  EXPECT_EQ(entries_in_use(), 0);
  // LeakSanitizer checks that the copies went with it.
}

TEST(ClientNonce, SystemNoncesAreEightHexDigitsAndFresh) {
  set_client_nonce_source(nullptr);
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    char cnonce[kClientNonceDigits + 1];
    ASSERT_EQ(new_client_nonce(cnonce), 0);
    const std::string text = cnonce;
    EXPECT_EQ(text.size(), 8u);
    EXPECT_EQ(text.find_first_not_of("0123456789abcdef"), std::string::npos) << text;
    seen.insert(text);
  }
  // 20 draws of 32 random bits: a repeat would mean the source is not random.
  EXPECT_EQ(seen.size(), 20u);
}

}  // namespace
}  // namespace sipua
