// The parsing of file-transfer tags and offers, and the names received files get.
#include "contacts/FileTransfer/file_packets.h"

#include <QList>
#include <QStringDecoder>

namespace contacts {

namespace {

// Turns the raw text of a transfer message into checked values and file names, keeping no state; a
// refusal comes back as an empty optional, an empty name or false. Tag offsets and offer sizes go
// through one strict decimal parser. An offered name is reduced to its last component, made
// readable and then fitted to 255 bytes by FittedName, which also builds the numbered names.
constexpr qsizetype kMaxNameBytes = 255;
constexpr quint64 kMaxNumber = 0xFFFFFFFFU;
constexpr int kDecimal = 10;

std::optional<quint32> parse_decimal(const QByteArray& text) {
  if (text.isEmpty()) return std::nullopt;
  quint64 value = 0;
  for (const char digit : text) {
    if (digit < '0' || digit > '9') return std::nullopt;
    value = value * kDecimal + static_cast<quint64>(digit - '0');
    // Checked after each digit, so value is at most 2^32 - 1 before the next multiplication and
    // cannot wrap, however long the text is.
    if (value > kMaxNumber) return std::nullopt;
  }
  return static_cast<quint32>(value);
}

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// The readable form of the name: "_" for every invalid byte sequence, control character and a leading ".".
QString readable(const QByteArray& name) {
  // Stateless makes a sequence cut off at the end of the name count as invalid too, instead of
  // being held back for more input.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = decoder.decode(name);
  QString out;
  for (const char32_t c : text.toUcs4()) {
    // NUL is among the control characters; left in, it would end the name early where a system
    // call takes it as a C string.
    const bool bad = c == QChar::ReplacementCharacter || is_control(c);
    out.append(bad ? QStringLiteral("_") : QString::fromUcs4(&c, 1));
  }
  if (out.startsWith(QLatin1Char('.'))) out[0] = QLatin1Char('_');
  return out;
}

// The longest start of the text within the byte budget that ends at a character boundary.
QString cut_to_bytes(const QString& text, qsizetype budget) {
  QString out;
  qsizetype used = 0;
  for (const char32_t c : text.toUcs4()) {
    const QString one = QString::fromUcs4(&c, 1);
    used += one.toUtf8().size();
    if (used > budget) break;
    out.append(one);
  }
  return out;
}

}  // namespace

std::optional<PacketTag> ParsePacketTag(const QByteArray& value) {
  const qsizetype underscore = value.indexOf('_');
  // "file/data_T:8192" leaves "T:8192", which gives the tag "T" and the offset 8192. A ":" with
  // nothing after it is refused, not read as 0.
  const QByteArray rest = underscore < 0 ? value : value.mid(underscore + 1);
  const qsizetype colon = rest.indexOf(':');
  PacketTag packet;
  const QByteArray tag = colon < 0 ? rest : rest.left(colon);
  if (tag.size() > kMaxTransferTag) return std::nullopt;
  packet.tag = QString::fromUtf8(tag);
  if (colon >= 0) {
    const std::optional<quint32> offset = parse_decimal(rest.mid(colon + 1));
    if (!offset) return std::nullopt;
    packet.offset = *offset;
  }
  return packet;
}

std::optional<FileOffer> ParseOffer(const QByteArray& body) {
  const QList<QByteArray> fields = body.split(':');
  QList<QByteArray> filled;
  // Empty fields do not count: ":a.txt::1200:1" gives "a.txt", 1200 and "1". A name holding ":" is
  // split as well, so "a:b.txt:1200:1" fails on the size "b.txt".
  for (const QByteArray& field : fields)
    if (!field.isEmpty() && filled.size() < 3) filled.append(field);
  if (filled.size() < 3 || filled[2] != "1") return std::nullopt;
  const std::optional<quint32> size = parse_decimal(filled[1]);
  if (!size || *size == 0) return std::nullopt;
  return FileOffer{filled[0], *size};
}

QString SafeFileName(const QByteArray& offered) {
  QByteArray path = offered;
  while (path.endsWith('/')) path.chop(1);
  const QByteArray last = path.mid(path.lastIndexOf('/') + 1);
  if (last.isEmpty() || last == "." || last == "..") return {};
  return FittedName(readable(last), 0);
}

QString FittedName(const QString& name, int number) {
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  // A leading "." starts no extension. The limit of under 127 bytes keeps the budget for the stem
  // positive: at worst 255 - 126 - 5 for " (99)" = 124. "photo.jpg" with number 2 has 247 bytes
  // for its stem and becomes "photo (2).jpg".
  const bool has_extension = dot > 0 && name.mid(dot).toUtf8().size() < kMaxNameBytes / 2;
  const QString stem = has_extension ? name.left(dot) : name;
  const QString extension = has_extension ? name.mid(dot) : QString();
  const QString suffix = number > 0 ? QStringLiteral(" (%1)").arg(number) : QString();
  const qsizetype budget = kMaxNameBytes - extension.toUtf8().size() - suffix.toUtf8().size();
  return cut_to_bytes(stem, budget) + suffix + extension;
}

bool IsStrictBase64(const QByteArray& text) {
  qsizetype padding = 0;
  for (const char c : text) {
    const bool letter =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    if (c == '=') {
      ++padding;
    } else if (!letter || padding > 0) {
      return false;
    }
  }
  // Empty text passes. "QQ==" passes, "QQ=A" fails in the loop and "A===" fails here.
  return padding <= 2 && text.size() % 4 == 0;
}

}  // namespace contacts
