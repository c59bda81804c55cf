/*
 * Checks json_member() against a table of objects, good and malformed, and json_quote() against
 * exact texts. A last test sends a quoted text back through the reader, so that the two functions
 * must agree on their escapes.
 */
#include "peers/json_member.h"

#include <gtest/gtest.h>

namespace {

struct MemberCase {
  const char* object;
  const char* name;
  std::optional<std::string> value;
};

class JsonMember : public testing::TestWithParam<MemberCase> {};

TEST_P(JsonMember, ReadsTheTopLevelMember) {
  EXPECT_EQ(peers::json_member(GetParam().object, GetParam().name), GetParam().value);
}

// The cases with "fake" and "nested" make sure that a key inside a string or an inner object is
// not taken for a top-level one. The one with spaces checks that a raw value loses its trailing
// space: "12 " is read as "12". The last ones, from "missing" on, all expect nullopt.
INSTANTIATE_TEST_SUITE_P(
    Cases, JsonMember,
    testing::Values(MemberCase{R"({"type":"CALL_RINGING","ok":true})", "type", "CALL_RINGING"},
                    MemberCase{R"({"type":"CALL_RINGING","ok":true})", "ok", "true"},
                    MemberCase{R"( { "id" : 12 , "x":null } )", "id", "12"},
                    MemberCase{R"({"data":"a\nb \"q\" \/ \\ \u0041"})", "data", "a\nb \"q\" / \\ A"},
                    MemberCase{R"({"param":"\"type\":\"fake\"","type":"real"})", "type", "real"},
                    MemberCase{R"({"inner":{"type":"nested"},"type":"outer"})", "type", "outer"},
                    MemberCase{R"({"inner":{"a":[1,2]}})", "inner", R"({"a":[1,2]})"},
                    MemberCase{R"({"type":"x"})", "missing", std::nullopt}, MemberCase{"{}", "type", std::nullopt},
                    MemberCase{R"({"type":"unterminated)", "type", std::nullopt},
                    MemberCase{R"({"type" "x"})", "type", std::nullopt}, MemberCase{"not json", "type", std::nullopt}));

TEST(JsonQuote, EscapesQuotesBackslashesAndControlCharacters) {
  EXPECT_EQ(peers::json_quote("sip:a@127.0.0.1"), R"("sip:a@127.0.0.1")");
  EXPECT_EQ(peers::json_quote("say \"hi\"\\\n"), R"("say \"hi\"\\\u000a")");
}

TEST(JsonQuote, QuotedTextReadsBackUnchanged) {
  const std::string text = "tab\there \"quoted\" back\\slash";
  EXPECT_EQ(peers::json_member("{\"k\":" + peers::json_quote(text) + "}", "k"), text);
}

}  // namespace
