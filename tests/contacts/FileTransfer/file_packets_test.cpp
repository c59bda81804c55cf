// The pieces of file MESSAGEs: From tag values, offer bodies, the names offered files get, and strict Base64.
#include "contacts/FileTransfer/file_packets.h"

#include <gtest/gtest.h>

namespace contacts {
namespace {

TEST(FilePackets, TagValuesGiveTheTransferTagAndTheOffset) {
  // One character more than the longest tag accepted, which is 255.
  const QByteArray long_tag(256, 'a');
  // The tag starts after the first underscore, so "a_b" keeps its own. Header and message values
  // carry no offset and give 0. A data value needs a plain decimal offset that fits 32 bits:
  // 4294967295 passes and one more is refused, as are a sign, an exponent and an empty offset. An
  // empty tag still parses here.
  const struct {
    QByteArray value;
    bool valid;
    QString tag;
    quint32 offset;
  } cases[] = {
      {"file/header_ab12", true, "ab12", 0},
      {"file/data_ab12:40", true, "ab12", 40},
      {"file/data_a_b:7", true, "a_b", 7},
      {"file/data_:10", true, "", 10},
      {"file/message_" + QByteArray(255, 'a'), true, QString(255, QLatin1Char('a')), 0},
      {"file/message_" + long_tag, false, "", 0},
      {"file/data_ab12:4294967295", true, "ab12", 4294967295U},
      {"file/data_ab12:4294967296", false, "", 0},
      {"file/data_ab12:-1", false, "", 0},
      {"file/data_ab12:1e3", false, "", 0},
      {"file/data_ab12:", false, "", 0},
  };
  for (const auto& c : cases) {
    const std::optional<PacketTag> packet = ParsePacketTag(c.value);
    ASSERT_EQ(packet.has_value(), c.valid) << c.value.constData();
    // A refused value has no tag or offset to compare.
    if (!packet) continue;
    EXPECT_EQ(packet->tag, c.tag) << c.value.constData();
    EXPECT_EQ(packet->offset, c.offset) << c.value.constData();
  }
}

TEST(FilePackets, AnOfferNeedsASizeAndTheBase64Flag) {
  // The fields are name, size and flag. Empty fields between colons are skipped and anything after
  // the flag is ignored, so the second row reads like the first. A size of zero, one past 32 bits
  // or one with letters in it refuses the whole offer.
  const struct {
    QByteArray body;
    bool valid;
    QByteArray name;
    quint32 size;
  } cases[] = {
      {"report.pdf:1000:1", true, "report.pdf", 1000},
      {"::report.pdf::1000::1:extra", true, "report.pdf", 1000},
      {"report.pdf:0:1", false, "", 0},
      {"report.pdf:1000:0", false, "", 0},
      {"report.pdf:1000", false, "", 0},
      {"report.pdf:4294967296:1", false, "", 0},
      {"report.pdf:12ab:1", false, "", 0},
      {"", false, "", 0},
  };
  for (const auto& c : cases) {
    const std::optional<FileOffer> offer = ParseOffer(c.body);
    ASSERT_EQ(offer.has_value(), c.valid) << c.body.constData();
    if (!offer) continue;
    EXPECT_EQ(offer->name, c.name);
    EXPECT_EQ(offer->size, c.size);
  }
}

TEST(FilePackets, OfferedNamesStayInsideTheFolderAndReadable) {
  const QString long_stem = QString(200, QChar(0x00E9));  // 400 bytes of "é"
  // The last path component is kept, and an empty result means that no usable name is left. A
  // leading dot, a control character and each byte that is not valid UTF-8 become an underscore,
  // so two bad bytes give two.
  const struct {
    QByteArray offered;
    QString name;
  } cases[] = {
      {"report.pdf", "report.pdf"},
      {"x/../../y", "y"},
      {"/etc/passwd", "passwd"},
      {"folder/", "folder"},
      {"..", ""},
      {".", ""},
      {"", ""},
      {"x/..", ""},
      {".bashrc", "_bashrc"},
      {"a\x1b[31mb.txt", "a_[31mb.txt"},
      {"bad\xff\xfe.txt", "bad__.txt"},
      {"tab\there\x7f.txt", "tab_here_.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(SafeFileName(c.offered), c.name) << c.offered.constData();

  // The offered name has 404 bytes, and the cut has to come out of the stem so that the extension
  // survives.
  const QString cut = SafeFileName(long_stem.toUtf8() + ".pdf");
  EXPECT_EQ(cut.toUtf8().size(), 255 - 1);  // a two-byte character does not fit the last byte
  EXPECT_TRUE(cut.endsWith(QStringLiteral(".pdf")));
  // The extension takes 4 of the 255 bytes and leaves 251, which hold 125 two-byte characters.
  EXPECT_EQ(cut, QString(125, QChar(0x00E9)) + QStringLiteral(".pdf"));
}

TEST(FilePackets, NumberedNamesKeepTheExtensionWithinTheLimit) {
  EXPECT_EQ(FittedName(QStringLiteral("report.pdf"), 2), QStringLiteral("report (2).pdf"));
  EXPECT_EQ(FittedName(QStringLiteral("README"), 99), QStringLiteral("README (99)"));
  // The name fills all 255 bytes already; " (12)" needs 5, so the stem shrinks from 251 to 246
  // characters.
  const QString numbered = FittedName(QString(251, QLatin1Char('a')) + QStringLiteral(".pdf"), 12);
  EXPECT_EQ(numbered.toUtf8().size(), 255);
  EXPECT_TRUE(numbered.endsWith(QStringLiteral("a (12).pdf")));
}

TEST(FilePackets, OnlyWholeBase64GroupsAreData) {
  // Text passes when it is made of whole groups of four, with padding at the very end only.
  // Spaces, line breaks, a short group and padding followed by more data are refused; empty text
  // passes.
  const struct {
    QByteArray text;
    bool strict;
  } cases[] = {
      {"", true},       {"QUJD", true}, {"QUI=", true},      {"QQ==", true},  {"QUJ*", false},
      {"QU JD", false}, {"QUJ", false}, {"QQ==QUJD", false}, {"Q===", false}, {"QUJD\r\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsStrictBase64(c.text), c.strict) << c.text.constData();
}

}  // namespace
}  // namespace contacts
