/*
 * Turns raw bytes and URL text into text to dial. Byte input is cut to a size without leaving half
 * a UTF-8 character; URL text loses its scheme, percent escapes and parameters, and comes back
 * empty if it does not decode cleanly.
 */
#include "app/MainWindow/dial_entry_texts.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>
#include <algorithm>

namespace app {

namespace {

bool is_continuation_byte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The length of the UTF-8 sequence a lead byte begins; 1 for any other byte.
qsizetype sequence_length(char lead) {
  const auto byte = static_cast<unsigned char>(lead);
  if (byte >= 0xF0) return 4;
  if (byte >= 0xE0) return 3;
  if (byte >= 0xC0) return 2;
  return 1;
}

// The bytes without a character cut at their end.
QByteArray whole_characters(QByteArray bytes) {
  qsizetype lead = bytes.size();
  while (lead > 0 && is_continuation_byte(bytes[lead - 1])) --lead;
  if (lead == 0) return bytes;
  --lead;  // the last sequence's lead byte
  // With a bound of 5, "abc" and a two-byte character leave 4 bytes: the lead at 3 needs 3 + 2 =
  // 5, so the text becomes "abc".
  if (lead + sequence_length(bytes[lead]) > bytes.size()) bytes.truncate(lead);
  return bytes;
}

bool drop_prefix(QString& text, QLatin1String prefix) {
  if (!text.startsWith(prefix)) return false;
  text.remove(0, prefix.size());
  return true;
}

bool has_control_character(const QString& text) {
  return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
}

}  // namespace

QString BoundedNumber(const QByteArray& data, int bound) {
  // The bound includes a closing NUL, hence one byte less.
  QByteArray bytes = data.left(bound - 1);
  const qsizetype nul = bytes.indexOf('\0');
  if (nul >= 0) bytes.truncate(nul);
  return QString::fromUtf8(whole_characters(bytes));
}

QString UrlDialText(const QString& url) {
  QString text = url;
  // The longer prefix goes first, or "sip:" would leave the slashes.
  if (!drop_prefix(text, QLatin1String("sip://"))) drop_prefix(text, QLatin1String("sip:"));
  drop_prefix(text, QLatin1String("tel:"));
  QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
  QString decoded = decoder(QByteArray::fromPercentEncoding(text.toUtf8()));
  if (decoder.hasError() || has_control_character(decoded)) return {};
  // Cut after decoding, so an escaped separator ends the number too: "sip:100%40host;x=1" gives
  // "100@host".
  const qsizetype cut = decoded.indexOf(QRegularExpression(QStringLiteral("[;?]")));
  if (cut >= 0) decoded.truncate(cut);
  return decoded;
}

bool HasDialableNumber(const QString& text) {
  return !UrlDialText(text).section(QLatin1Char('@'), 0, 0).trimmed().isEmpty();
}

QString UnescapedNumber(const QString& number) { return QUrl::fromPercentEncoding(number.toUtf8()).trimmed(); }

}  // namespace app
