// Base64 decoding and encoding: full and cut groups, foreign bytes, line lengths, and round trips of random buffers.
#include "platform/base64_coding.h"

#include <gtest/gtest.h>

#include <random>

namespace {

TEST(Base64Decoding, GroupsPaddingAndForeignBytesAsTheReaderTakesThem) {
  struct Case {
    const char* name;
    QString text;
    QByteArray bytes;
  };
  // Values count in groups of four. In "TWFuT=" the lone T is 19, bits 010011, and shifted up by
  // two it gives the byte 0x4C. A cut group yields bytes only when = closes it, so "TWFuTWE" loses
  // its last three values. One character beyond ASCII empties the whole result, even after a
  // complete group.
  const Case cases[] = {
      {"whole group", "TWFu", "Man"},
      {"two values and =", "TQ==", "M"},
      {"three values and =", "TWE=", "Ma"},
      {"three values without = are dropped", "TWFuTWE", "Man"},
      {"one value and = keeps its six bits on top", "TWFuT=", QByteArray("Man") + char(0x4C)},
      {"= after a whole group adds nothing", "TWFu=TWFu", "Man"},
      {"line breaks and spaces are skipped", "TW\r\nFu T\tWFu", "ManMan"},
      {"other bytes are skipped", "T*W-F.u", "Man"},
      {"not ASCII", QString::fromUtf8("TWFu\xc3\xa9"), ""},
      {"null text", QString(), ""},
      {"empty text", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::dataWithBase64EncodedString(c.text), c.bytes) << c.name;
  }
}

TEST(Base64Encoding, PaddingAndLineEnds) {
  struct Case {
    QByteArray bytes;
    int line_length;
    QString text;
  };
  // Length 0 means no line ends. Otherwise a line ends after the group that reaches the length, so
  // 6 gives eight characters; a full last line gets its end too, a short one does not.
  const Case cases[] = {
      {"M", 0, "TQ=="},
      {"Ma", 0, "TWE="},
      {"Man", 0, "TWFu"},
      {"", 0, ""},
      {"ManMan", 4, "TWFu\nTWFu\n"},
      {"ManManM", 6, "TWFuTWFu\nTQ=="},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::base64EncodingWithLineLength(c.bytes, c.line_length), c.text) << c.bytes.toStdString();
  }
  EXPECT_EQ(platform::base64Encoding("Man"), "TWFu");
}

TEST(Base64Encoding, LineLength76PutsTheFirstLineEndAfter76Characters) {
  const QString text = platform::base64EncodingWithLineLength(QByteArray(200, 'x'), 76);
  EXPECT_EQ(text.indexOf('\n'), 76);
}

TEST(Base64RoundTrip, RandomBuffersComeBackWithAndWithoutLines) {
  // The fixed seed repeats the same buffers on each run, so a failing round can be reproduced.
  std::mt19937 random(36);
  for (int round = 0; round < 200; ++round) {
    QByteArray bytes(std::uniform_int_distribution<int>(0, 300)(random), '\0');
    for (char& byte : bytes) {
      byte = static_cast<char>(random());
    }
    // Even rounds use no lines; odd ones use lengths from 8 to 80, multiples of four.
    const int line_length = round % 2 == 0 ? 0 : 4 * (1 + round % 20);
    EXPECT_EQ(platform::dataWithBase64EncodedString(platform::base64EncodingWithLineLength(bytes, line_length)), bytes);
    // Qt's encoder is the outside reference, since a mistake shared by both directions would
    // survive the round trip.
    EXPECT_EQ(platform::base64Encoding(bytes), QString::fromLatin1(bytes.toBase64())) << "as RFC 4648 writes it";
  }
}

}  // namespace
