// The Refer-To of an attended transfer from the consultation INVITE and its dialog's ids.
#include "calls/replaces_refer_to.h"

#include <gtest/gtest.h>
#include <osipparser2/osip_parser.h>

#include <string>

namespace phone {
namespace {

// Parses a small INVITE for each row of a table, passes it with the row's dialog ids to
// replaces_refer_to and compares the result with the exact Refer-To expected. The request-URI and
// the To vary separately, since the expected host and port follow the request-URI while a missing
// user is taken from the To. Each parsed message is owned by a Message, whose deleter releases it
// through osip at the end of its row.
struct MessageDeleter {
  void operator()(osip_message_t* message) const { osip_message_free(message); }
};
using Message = std::unique_ptr<osip_message_t, MessageDeleter>;

Message invite_to(const std::string& request_uri, const std::string& to) {
  // The static initialiser runs parser_init once, on the first call, because osip's parser needs
  // its tables set up before any message is parsed.
  static const bool parser_ready = [] { return parser_init() == 0; }();
  EXPECT_TRUE(parser_ready);
  const std::string text = "INVITE " + request_uri +
                           " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bK1\r\n"
                           "From: <sip:alice@127.0.0.1>;tag=f1\r\nTo: " +
                           to + "\r\nCall-ID: a1\r\nCSeq: 1 INVITE\r\nContent-Length: 0\r\n\r\n";
  osip_message_t* message = nullptr;
  osip_message_init(&message);
  EXPECT_EQ(osip_message_parse(message, text.c_str(), text.size()), 0) << text;
  return Message(message);
}

TEST(ReplacesReferTo, NamesTheConsultationDialogOrFallsBackToTheBareTarget) {
  const sipua::sipua_dialog_ids plain{"a1", "f1", "t1"};
  const struct {
    const char* name;
    std::string request_uri;
    std::string to;
    sipua::sipua_dialog_ids ids;
    // False passes a null pointer instead of ids, a separate path from ids whose tags are empty;
    // both expect the bare target.
    bool with_ids;
    // The Replaces value sits in a URI header, so its own delimiters are escaped: ; is %3B, = is
    // %3D, @ is %40. A literal % becomes %25, which turns the tag t%1 into t%251.
    const char* refer_to;
  } cases[] = {
      {"bob at h", "sip:bob@h", "<sip:bob@h>", plain, true, "<sip:bob@h?Replaces=a1%3Bto-tag%3Dt1%3Bfrom-tag%3Df1>"},
      {"a Call-ID with @",
       "sip:bob@h",
       "<sip:bob@h>",
       {"a1@h", "f1", "t1"},
       true,
       "<sip:bob@h?Replaces=a1%40h%3Bto-tag%3Dt1%3Bfrom-tag%3Df1>"},
      {"a tag with %",
       "sip:bob@h",
       "<sip:bob@h>",
       {"a1", "f1", "t%1"},
       true,
       "<sip:bob@h?Replaces=a1%3Bto-tag%3Dt%251%3Bfrom-tag%3Df1>"},
      {"the target's port stays", "sip:bob@127.0.0.1:5082", "<sip:bob@127.0.0.1:5082>", plain, true,
       "<sip:bob@127.0.0.1:5082?Replaces=a1%3Bto-tag%3Dt1%3Bfrom-tag%3Df1>"},
      {"no user in the request-URI: the To's", "sip:h:5090", "<sip:carol@h>", plain, true,
       "<sip:carol@h:5090?Replaces=a1%3Bto-tag%3Dt1%3Bfrom-tag%3Df1>"},
      {"no user anywhere", "sip:h.example", "<sip:h.example>", plain, true,
       "<sip:h.example?Replaces=a1%3Bto-tag%3Dt1%3Bfrom-tag%3Df1>"},
      {"no tags: the bare target", "sip:bob@h:5082", "<sip:bob@h>", {"a1", "", ""}, true, "<sip:bob@h:5082>"},
      {"no remote tag: the bare target", "sip:bob@h", "<sip:bob@h>", {"a1", "f1", ""}, true, "<sip:bob@h>"},
      {"no dialog", "sip:bob@h", "<sip:bob@h>", {}, false, "<sip:bob@h>"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    Message invite = invite_to(row.request_uri, row.to);
    EXPECT_EQ(replaces_refer_to(invite.get(), row.with_ids ? &row.ids : nullptr).toStdString(), row.refer_to);
  }
  // Without an INVITE there is no target to name, so the result is empty even with complete ids.
  EXPECT_TRUE(replaces_refer_to(nullptr, &plain).isEmpty());
}

}  // namespace
}  // namespace phone
