// The bodies of the presence and message requests and the reading of received ones.
//
// Scenarios:
// - the PIDF document of a PUBLISH (RFC 3863, RFC 4480 activities) byte for byte: online, activity 3, 5, 6 and
//   another state, closed; a display name stays out of the entity, which is XML-escaped; every form is well-formed
//   XML (xmllint);
// - the is-composing documents (RFC 3994) byte for byte, none for another mode;
// - a NOTIFY body: "busy" before "away" before "on-the-phone", case-sensitive; the entity of the opening presence
//   element does not count ("sip:anna@getaway.com");
// - the class of a received MESSAGE by Content-Type and From tag; its first body;
// - the notice text: 255 bytes, never half a character, one trailing newline dropped; HTML by its plain text.
#include "bodies/presence_bodies.h"

#include <gtest/gtest.h>
#include <osipparser2/osip_parser.h>

#include <QProcess>

#include "peers/sip_text.h"
#include "phone/message_class.h"

namespace phone {
namespace {

// Tabs and spaces here are part of the expected bytes, so reformatting breaks the comparison.
// Adjacent literals are joined, and the split namespace name comes out unbroken.
const char kHead[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "     <presence         xmlns=\"urn:ietf:params:xml:ns:pidf\"\n"
    "        xmlns:dm=\"urn:ietf:params:xml:ns:pidf:data-model\"\n"
    // RFC 4119's GML namespace, byte for byte.
    "\t\t\t\txmlns:gml=\"urn:opengis:"
    "spec"
    "ification:gml:schema-xsd:feature:v3.0\"\n";

// Assembles the expected document around its varying parts. The entity must be passed in already
// escaped, and the activities must bring their own indentation and newline. The indent before
// xmlns:gp is a parameter because the open and closed forms differ in it.
QByteArray document(const char* gp_indent, const char* entity, const char* basic, const char* activities) {
  return QByteArray(kHead) + gp_indent +
         "xmlns:gp=\"urn:ietf:params:xml:ns:pidf:geopriv10\"\n"
         "        xmlns:rpid=\"urn:ietf:params:xml:ns:pidf:rpid\"\n"
         "        entity=\"" +
         entity +
         "\">\n"
         "        <tuple id=\"tvx23a1\">\n"
         "          <status>\n"
         "            <basic>" +
         basic +
         "</basic>\n"
         "          </status>\n"
         "        </tuple>\n"
         "        <dm:person id=\"tvx23a1xx\">\n" +
         activities +
         "        </dm:person>\n"
         "      </presence>\n";
}

QByteArray with_activity(const char* word) {
  // The closing tag follows the activity on the same line after ten spaces; that spacing is
  // expected output as well.
  return QByteArray("          <rpid:activities>\n            <rpid:") + word + "/>          </rpid:activities>\n";
}

bool well_formed(const QByteArray& xml) {
  QProcess lint;
  lint.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), QStringLiteral("-")});
  // Without xmllint on the machine the result is false, so the tests fail instead of passing
  // unchecked.
  if (!lint.waitForStarted()) return false;
  lint.write(xml);
  // xmllint reads standard input to its end. Unless the channel is closed it would keep waiting,
  // and waitForFinished would run into its timeout.
  lint.closeWriteChannel();
  // A crash and a parse error both count as not well-formed: the exit must be normal and its code
  // 0.
  return lint.waitForFinished() && lint.exitStatus() == QProcess::NormalExit && lint.exitCode() == 0;
}

TEST(PidfPublishBody, EachFormIsByteExactAndWellFormed) {
  const char* const open = "\t\t\t  ";
  const struct {
    int state;
    bool closing;
    QByteArray expected;
  } cases[] = {
      {2, false, document(open, "sip:alice@tvx.test", "open", "          <rpid:activities/>\n")},
      {3, false, document(open, "sip:alice@tvx.test", "open", with_activity("busy"))},
      {5, false, document(open, "sip:alice@tvx.test", "open", with_activity("away"))},
      {6, false, document(open, "sip:alice@tvx.test", "open", with_activity("on-the-phone"))},
      {7, false, document(open, "sip:alice@tvx.test", "open", with_activity("unknown"))},
      {2, true, document("  \t\t\t", "sip:alice@tvx.test", "closed", with_activity("unknown"))},
      {3, true, document("  \t\t\t", "sip:alice@tvx.test", "closed", with_activity("unknown"))},
  };
  for (const auto& c : cases) {
    const QByteArray body = pidf_publish_body(QStringLiteral("sip:alice@tvx.test"), c.state, c.closing);
    EXPECT_EQ(body, c.expected) << c.state << " " << c.closing;
    EXPECT_TRUE(well_formed(body)) << body.constData();
  }
}

TEST(PidfPublishBody, TheEntityIsEscaped) {
  // Holds the five characters XML reserves. Each must be escaped once: replacing "&" after the
  // others would turn "&quot;" into "&amp;quot;".
  const QByteArray body = pidf_publish_body(QStringLiteral("sip:a&\"<b>'@tvx.test"), 2, false);
  EXPECT_TRUE(body.contains("entity=\"sip:a&amp;&quot;&lt;b&gt;&apos;@tvx.test\">\n"));
  EXPECT_TRUE(well_formed(body));
}

TEST(IsComposingBody, ActiveAndIdleAreByteExactAndOtherModesHaveNone) {
  // Mode 1 asks for a refresh of 60 and mode 2 of 0. The document ends without a newline after its
  // last tag, unlike the PIDF one.
  EXPECT_EQ(is_composing_body(1),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "      <isComposing xmlns=\"urn:ietf:params:xml:ns:im-iscomposing\">\n"
            "      <state>active</state>\n<refresh>60</refresh>\n</isComposing>");
  EXPECT_EQ(is_composing_body(2),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "      <isComposing xmlns=\"urn:ietf:params:xml:ns:im-iscomposing\">\n"
            "      <state>idle</state>\n<refresh>0</refresh>\n</isComposing>");
  EXPECT_TRUE(well_formed(is_composing_body(1)));
  // The modes on either side of the valid pair give an empty body, which a caller can test for
  // before sending.
  EXPECT_TRUE(is_composing_body(0).isEmpty());
  EXPECT_TRUE(is_composing_body(3).isEmpty());
}

TEST(ParsePresence, TheFirstWordInOrderDecides) {
  // The order of the search decides and not the position in the text, so "away and busy" is 3. The
  // numbers are those pidf_publish_body writes for the same words, and 0 means none was found. In
  // the prefixed row the entity contains "busy", but it is skipped and the activity gives 5.
  const std::pair<const char*, int> cases[] = {
      {"<presence><note>away and busy</note></presence>", 3},
      {"<presence><note>away</note></presence>", 5},
      {"<presence><rpid:on-the-phone/></presence>", 6},
      {"<presence><note>Busy Away</note></presence>", 0},
      {"<presence><basic>open</basic></presence>", 0},
      {"<?xml version=\"1.0\"?>\n<presence entity=\"sip:anna@getaway.com\"><basic>open</basic></presence>", 0},
      {"<?xml version=\"1.0\"?>\n<pidf:presence entity=\"sip:busy@tvx.test\"><rpid:away/></pidf:presence>", 5},
      {"", 0},
  };
  for (const auto& [body, state] : cases) EXPECT_EQ(ParsePresence(body), state) << body;
}

// A parsed MESSAGE; freed with the holder.
class Message {
 public:
  Message(const std::string& content_type, const std::string& from_tag, const std::string& body) {
    // A static local runs the parser's setup once, on the first message built, however many
    // follow.
    static const int parser_ready = parser_init();
    (void)parser_ready;
    // An empty content type is replaced by a Subject line, so the message has no Content-Type
    // header at all instead of an empty one.
    std::string text = peers::sip_message(
        {"MESSAGE sip:alice@tvx.test SIP/2.0", "Via: SIP/2.0/UDP 127.0.0.1;branch=z9hG4bKm",
         "From: <sip:bob@tvx.test>;tag=" + from_tag, "To: <sip:alice@tvx.test>", "Call-ID: m@127.0.0.1",
         "CSeq: 1 MESSAGE", content_type.empty() ? "Subject: none" : "Content-Type: " + content_type},
        body);
    osip_message_init(&message_);
    // Reports a failed parse without leaving, since the ASSERT macros cannot return from a
    // constructor. The destructor still frees the message.
    EXPECT_EQ(osip_message_parse(message_, text.data(), text.size()), 0) << text;
  }
  ~Message() { osip_message_free(message_); }
  const osip_message_t* get() const { return message_; }

 private:
  // Owned by this object. Hand out get() and do not copy the holder, as two holders would free the
  // same message.
  osip_message_t* message_ = nullptr;
};

TEST(IMType, TheClassComesFromTheContentTypeAndTheFromTag) {
  const struct {
    const char* type;
    const char* tag;
    const char* body;
    int expected;
  } cases[] = {
      {"text/plain", "x1", "hello", kPlainText},
      {"TEXT/PLAIN;charset=UTF-8", "x1", "hello", kPlainText},
      {"text/html", "x1", "<b>hi</b>", kHtmlText},
      {"text/plain", "file/header-7", "offer", kFileOffer},
      {"text/plain", "file/data-7", "data", kFileData},
      {"text/plain", "file/message-7", "answer", kFileAnswer},
      {"application/im-iscomposing+xml", "x1", "<state>active</state>", kComposingOn},
      {"application/im-iscomposing+xml", "x1", "<state>idle</state>", kComposingOff},
      {"application/im-iscomposing+xml", "x1", "<state>other</state>", kPlainText},
      {"application/im-iscomposing+xml", "x1", "", kOtherMessage},
      {"text/enriched", "x1", "hi", kOtherMessage},
      {"image/png", "x1", "png", kOtherMessage},
      {"", "x1", "hi", kOtherMessage},
  };
  for (const auto& c : cases) {
    const Message message(c.type, c.tag, c.body);
    EXPECT_EQ(IMType(message.get()), c.expected) << c.type << " " << c.tag;
  }
  // A null message is a valid argument and falls into the same class as an unknown type.
  EXPECT_EQ(IMType(nullptr), kOtherMessage);
}

TEST(IMContent, TheFirstBodyOrNull) {
  // The temporary message lives until the end of the full expression, so the pointer stays valid
  // throughout the call.
  EXPECT_EQ(IMContent(Message("text/plain", "x", "hello there").get()), "hello there");
  // isNull() and not isEmpty(): a missing body is reported as null.
  EXPECT_TRUE(IMContent(Message("text/plain", "x", "").get()).isNull());
}

TEST(NoticeText, CutAt255BytesOnACharacterBoundary) {
  const QByteArray long_text(300, 'a');
  EXPECT_EQ(notice_text(long_text, kPlainText), QString(255, QLatin1Char('a')));
  // A three-byte character from byte 254 on does not fit and is left out whole.
  const QByteArray euro = QByteArray(254, 'b') + "\xE2\x82\xAC" + "tail";
  // The character takes bytes 254 to 256, so a plain cut at 255 would keep its first byte alone.
  // The cut moves back to 254.
  EXPECT_EQ(notice_text(euro, kPlainText), QString(254, QLatin1Char('b')));
  EXPECT_EQ(notice_text("two lines\n\n", kPlainText), QStringLiteral("two lines\n"));
  // Tags are removed and "&amp;" is resolved, so the notice shows what a reader of the page would
  // see.
  EXPECT_EQ(notice_text("<html><body><b>Hello</b> &amp; bye</body></html>", kHtmlText), QStringLiteral("Hello & bye"));
}

}  // namespace
}  // namespace phone
