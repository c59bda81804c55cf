// Framing of the SIP-CC stream: messages cut at the empty line and Content-Length however the bytes arrive, and the
// faults that end the stream (a message over the 16384-byte buffer, a length that is not a number); the header
// lines decoded by name, a line shorter than its name and separator giving an empty value.
#include "sipcc_reader.h"

#include <gtest/gtest.h>

#include <QList>
#include <QString>
#include <vector>

namespace contacts::sipcc {
namespace {

using Fault = MessageReader::Fault;

// What a reader gave for a series of chunks: first lines and bodies in step with each other, then
// the state it was left in. `bytes_left` tells a stream that stops in the middle of a message from
// one that ends between two.
struct Framed {
  QStringList first_lines;
  QList<QByteArray> bodies;
  Fault fault = Fault::kNone;
  bool bytes_left = false;
};

Framed frame(const std::vector<QByteArray>& chunks) {
  MessageReader reader;
  Framed framed;
  for (const QByteArray& chunk : chunks) {
    reader.Append(chunk);
    // Drains the reader after each chunk, since one chunk can complete several messages. An empty
    // result means either that more bytes are needed or that the stream has failed, so the fault
    // has to be asked for separately.
    while (const std::optional<QVariantMap> message = reader.Next()) {
      framed.first_lines.append(message->value(QStringLiteral("msg-header")).toString());
      framed.bodies.append(message->value(QStringLiteral("body")).toByteArray());
    }
  }
  framed.fault = reader.fault();
  framed.bytes_left = reader.HasBytes();
  return framed;
}

QByteArray with_body(const QByteArray& first_line, const QByteArray& body) {
  return first_line + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

TEST(SipCcMessageReader, CutsMessagesHoweverTheBytesArrive) {
  const QByteArray notify = with_body("NOTIFY sip:a SIP/2.0", "<x/>");
  // Has no Content-Length, so the message ends at its empty line and the body is empty.
  const QByteArray reply = "SIP/2.0 200 OK\r\nCSeq: 1 REGISTER\r\n\r\n";
  // Exactly the buffer: header, empty line and body take 16384 bytes.
  const QByteArray head = "MESSAGE sip:a SIP/2.0\r\nContent-Length: 16336\r\n\r\n";
  // The head takes 48 bytes, which leaves 16384 - 48 = 16336 for the body, the number written in
  // its Content-Length. A change to the head or to the buffer size needs that number changed too.
  const QByteArray full = head + QByteArray(MessageReader::kBufferSize - head.size(), 'x');
  ASSERT_EQ(full.size(), MessageReader::kBufferSize);
  struct Case {
    const char* what;
    std::vector<QByteArray> chunks;
    QStringList first_lines;
    QList<QByteArray> bodies;
    bool bytes_left;
  };
  // The split case cuts between the two line breaks of the empty line, and then after the first
  // byte of the body, so the chunks end in "\r\n", "\r\n<" and "x/>". A message that lacks its
  // last byte is not a fault: the reader keeps the bytes and waits.
  const Case cases[] = {
      {"one message whole", {notify}, {"NOTIFY sip:a SIP/2.0"}, {"<x/>"}, false},
      {"split inside the empty line and the body",
       {notify.left(notify.indexOf("\r\n\r\n") + 2), notify.mid(notify.indexOf("\r\n\r\n") + 2, 3),
        notify.mid(notify.indexOf("\r\n\r\n") + 5)},
       {"NOTIFY sip:a SIP/2.0"},
       {"<x/>"},
       false},
      {"two in one read, the second without a body",
       {notify + reply},
       {"NOTIFY sip:a SIP/2.0", "SIP/2.0 200 OK"},
       {"<x/>", {}},
       false},
      {"a body still missing its last byte", {notify.chopped(1)}, {}, {}, true},
      {"a message filling the buffer", {full}, {"MESSAGE sip:a SIP/2.0"}, {full.mid(head.size())}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Framed framed = frame(c.chunks);
    EXPECT_EQ(framed.first_lines, c.first_lines);
    EXPECT_EQ(framed.bodies, c.bodies);
    EXPECT_EQ(framed.fault, Fault::kNone);
    EXPECT_EQ(framed.bytes_left, c.bytes_left);
  }
}

TEST(SipCcMessageReader, AMessageItCannotReadEndsTheStream) {
  // A well-formed reply placed after a bad length. It must not come out, because once a length
  // cannot be read there is no telling where the next message begins.
  const QByteArray next = "SIP/2.0 200 OK\r\n\r\n";
  struct Case {
    const char* what;
    std::vector<QByteArray> chunks;
    Fault fault;
  };
  // In the small reads the first two chunks hold 20 + 8192 bytes and still fit; the third brings
  // them to 16404, over the 16384 allowed. A length with too many digits for an integer counts as
  // too large and not as malformed, while "12abc" is refused as a whole and not read as 12.
  const Case cases[] = {
      {"a header that never ends within the buffer",
       {"INFO sip:a SIP/2.0\r\nX: " + QByteArray(20 * 1024, 'y')},
       Fault::kTooLarge},
      {"the same header arriving in small reads",
       {"INFO sip:a SIP/2.0\r\n", QByteArray(8192, 'y'), QByteArray(8192, 'y')},
       Fault::kTooLarge},
      // Refused at once, before the body's bytes come.
      {"a body that cannot fit", {"MESSAGE sip:a SIP/2.0\r\nContent-Length: 20480\r\n\r\n"}, Fault::kTooLarge},
      {"a length of too many digits",
       {"MESSAGE sip:a SIP/2.0\r\nContent-Length: 99999999999999999999999\r\n\r\n"},
       Fault::kTooLarge},
      {"a length that is not a number",
       {"MESSAGE sip:a SIP/2.0\r\nContent-Length: 12abc\r\n\r\n" + next},
       Fault::kBadLength},
      {"a negative length", {"MESSAGE sip:a SIP/2.0\r\nContent-Length: -1\r\n\r\n" + next}, Fault::kBadLength},
      {"a length line with no value", {"MESSAGE sip:a SIP/2.0\r\nContent-Length:\r\n\r\n" + next}, Fault::kBadLength},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Framed framed = frame(c.chunks);
    // No message may come out, neither the faulty one nor, where it is present, the good one
    // behind it.
    EXPECT_TRUE(framed.first_lines.isEmpty());
    EXPECT_EQ(framed.fault, c.fault);
  }
}

TEST(SipCcMessageReader, HeaderLinesAreDecodedByTheirLowerCasedName) {
  const QVariantMap reply = DecomposeHeader(
      "SIP/2.0 200 OK\r\nCSeq: 104 SUBSCRIBE\r\nCALL-ID: 1700000000\r\nexpires: 1800\r\nVia: x\r\n"
      "From: <sip:a%40b@example.net>;tag=1\r\nFrom: sip:later@example.net");
  EXPECT_EQ(reply.value("msg-header").toString(), QStringLiteral("SIP/2.0 200 OK"));
  EXPECT_EQ(reply.value("cseq").toString(), QStringLiteral("104 SUBSCRIBE"));
  EXPECT_EQ(reply.value("call-id").toString(), QStringLiteral("1700000000"));
  EXPECT_EQ(reply.value("expires").toString(), QStringLiteral("1800"));
  // When a field comes twice the later line replaces the earlier one.
  EXPECT_EQ(reply.value("from").toString(), QStringLiteral("sip:later@example.net"));
  // A field that is not in the header has no key at all, which lets a caller tell it from one with
  // an empty value. Via is in the header but is not among the names that are decoded.
  EXPECT_FALSE(reply.contains("content-length"));
  EXPECT_FALSE(reply.contains("via"));
}

TEST(SipCcMessageReader, ALineShorterThanItsNameAndSeparatorHasAnEmptyValue) {
  struct Case {
    const char* line;
    const char* key;
  };
  // The value starts after the name and two more characters, whatever these are. "From:x" is six
  // characters long, just the name and those two, so the x is taken for part of the separator and
  // nothing is left.
  for (const Case& c : {Case{"CSeq", "cseq"}, Case{"cseq:", "cseq"}, Case{"Expires:", "expires"},
                        Case{"call-id ", "call-id"}, Case{"From:x", "from"}}) {
    SCOPED_TRACE(c.line);
    const QVariantMap reply = DecomposeHeader(QByteArray("SIP/2.0 200 OK\r\n") + c.line);
    // Looking up a missing key would also give an empty string, so the key's presence is checked
    // first.
    ASSERT_TRUE(reply.contains(c.key));
    EXPECT_EQ(reply.value(c.key).toString(), QString());
  }
}

}  // namespace
}  // namespace contacts::sipcc
