// What the SIP-CC client reads out of messages: the sender and whether a message answers the user (the user itself
// or the user at a host, never a longer name), status codes, the refresh delay (a quarter of the grant, 900 s
// without one, never below 1 s), and the values of NOTIFY, INFO and answer bodies, XML read without a DTD.
#include "sipcc_decoding.h"

#include <gtest/gtest.h>

namespace contacts::sipcc {
namespace {

using namespace std::chrono_literals;

TEST(SipCcDecoding, TheSenderAndWhetherItAnswersTheUser) {
  // `from_user` is what ConvertFromField makes of the field. For a "sip:" address it is all the
  // text that follows, with @ as %40 and a closing bracket kept. For "<tel:123>" it is the number
  // alone, and a "tel:" without brackets gives an empty name.
  struct Case {
    const char* from;
    const char* from_user;
    const char* own_user;
    bool reply;
  };
  // The user matches if the name is equal or goes on with %40. In "alice2%40example.net>" a 2
  // follows "alice", so it is refused. An empty own user matches nobody, although every string
  // begins with the empty one.
  const Case cases[] = {
      {"<sip:alice@example.net>", "alice%40example.net>", "alice", true},
      {"sip:alice", "alice", "alice", true},
      {"<sip:alice2@example.net>", "alice2%40example.net>", "alice", false},
      {"<sip:a%40b@example.net>", "a%40b%40example.net>", "a%40b", true},
      {"\"Bob\" <tel:123>;tag=9", "123", "alice", false},
      {"tel:123", "", "alice", false},
      {"<sip:alice@example.net>", "alice%40example.net>", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    const QString from_user = ConvertFromField(QString::fromLatin1(c.from));
    EXPECT_EQ(from_user, QString::fromLatin1(c.from_user));
    EXPECT_EQ(IsReplyFrom(from_user, QString::fromLatin1(c.own_user)), c.reply);
  }
}

TEST(SipCcDecoding, StatusCodesAndCSeqNumbers) {
  EXPECT_EQ(StatusCode(QStringLiteral("SIP/2.0 200 OK")), 200);
  EXPECT_EQ(StatusCode(QStringLiteral("SIP/2.0 404 Not Found")), 404);
  // A number in a request line is not a status. 0 stands for a line that is no status line, an
  // empty one included.
  EXPECT_EQ(StatusCode(QStringLiteral("NOTIFY sip:a 200")), 0);
  EXPECT_EQ(StatusCode(QString()), 0);
  EXPECT_EQ(CSeqNumber(QStringLiteral("105 SUBSCRIBE")), 105);
  // -1 marks a field without a leading number, so it cannot be mistaken for the CSeq of a request.
  EXPECT_EQ(CSeqNumber(QStringLiteral("SUBSCRIBE")), -1);
}

TEST(SipCcDecoding, TheRefreshIsAQuarterOfTheGrantAndAtLeastASecond) {
  // The delay takes a QVariant because the header may lack the field, and looking up a missing key
  // in a QVariantMap gives an invalid one.
  struct Case {
    QVariant expires;
    std::chrono::seconds delay;
  };
  // Whole seconds are divided, so 7 gives 1, while 3 and 1 give 0 and are raised to 1. A value
  // that is not a number, zero or negative is treated as if no time had been granted.
  const Case cases[] = {
      {QStringLiteral("3600"), 900s}, {QVariant(), 900s},          {QStringLiteral("0"), 900s},
      {QStringLiteral("-60"), 900s},  {QStringLiteral("x"), 900s}, {QStringLiteral("40"), 10s},
      {QStringLiteral("7"), 1s},      {QStringLiteral("3"), 1s},   {QStringLiteral("1"), 1s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expires.toString().toStdString());
    EXPECT_EQ(RefreshDelay(c.expires), c.delay);
  }
}

TEST(SipCcDecoding, PresenceOfANotifyBody) {
  struct Case {
    const char* what;
    const char* body;
    std::optional<QString> status;
  };
  // An edialsubstatus value is preferred to an msnsubstatus one wherever the two stand, but an
  // edialsubstatus without the attribute does not hide the other. An XML error discards a value
  // already read: in the case without the closing tag "idle" was complete, yet the result is none.
  const Case cases[] = {
      {"edial", R"(<p><edialsubstatus substatus="busy"/></p>)", QStringLiteral("busy")},
      {"the last edial element wins",
       R"(<p><edialsubstatus substatus="busy"/><msnsubstatus substatus="idle"/><edialsubstatus substatus="away"/></p>)",
       QStringLiteral("away")},
      {"msn without edial", R"(<p><msnsubstatus substatus="idle"/></p>)", QStringLiteral("idle")},
      {"an edial element without the attribute", R"(<p><edialsubstatus/><msnsubstatus substatus="idle"/></p>)",
       QStringLiteral("idle")},
      {"neither", R"(<p><status status="x"/></p>)", std::nullopt},
      {"not well-formed", R"(<p><msnsubstatus substatus="idle"/>)", std::nullopt},
      {"a DTD with an entity", R"(<!DOCTYPE p [<!ENTITY e "evil">]><p><msnsubstatus substatus="&e;"/></p>)",
       std::nullopt},
      {"an undeclared entity", R"(<p><msnsubstatus substatus="&e;"/></p>)", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PresenceStatus(QByteArray(c.body)), c.status);
  }
}

TEST(SipCcDecoding, KeyboardStateOfAnInfoBody) {
  EXPECT_EQ(KeyboardInfo(R"(<info><status status="typing"/></info>)"), QStringLiteral("typing"));
  // The element's name has to be "status"; the same attribute on another element is ignored.
  EXPECT_EQ(KeyboardInfo(R"(<info><state status="typing"/></info>)"), std::nullopt);
}

TEST(SipCcDecoding, AnswerToTheUsersOwnNotify) {
  // With `told` false there is no answer at all, and `user` and `message` are not looked at.
  struct Case {
    const char* body;
    bool told;
    const char* user;
    const char* message;
  };
  // The message runs from "status:" to the end of its line or of the body, and may stand on the
  // same line as the user. An answer without a user is still told, with an empty name, but one
  // with an empty message is not.
  const Case cases[] = {
      {"<a i=\"bob%40x\"/>\r\nstatus:accepted\r\nmore", true, "bob%40x", "accepted"},
      {"status:on my way", true, "", "on my way"},
      {"i=\"bob\" status:ja\xc3\xa4\n", true, "bob", "ja\xc3\xa4"},
      {"i=\"bob\"\r\nstatus:\r\n", false, "", ""},
      {"i=\"bob\"\r\n", false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const std::optional<Answer> answer = ReadAnswer(QByteArray(c.body));
    ASSERT_EQ(answer.has_value(), c.told);
    // A case that expects no answer ends here, since the lines below read through the optional.
    if (!answer) continue;
    EXPECT_EQ(answer->user, QString::fromUtf8(c.user));
    // The body is decoded as UTF-8: the bytes c3 a4 become one letter.
    EXPECT_EQ(answer->message, QString::fromUtf8(c.message));
  }
}

}  // namespace
}  // namespace contacts::sipcc
