// Base64 written here rather than Qt's: the decoder skips foreign bytes and reads a lone value before "=".
#include "platform/base64_coding.h"

#include <array>

namespace platform {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
static_assert(sizeof(kAlphabet) == 65);

constexpr int kNotInAlphabet = -1;

constexpr std::array<int, 256> decoding_table() {
  std::array<int, 256> table{};
  table.fill(kNotInAlphabet);
  for (int value = 0; value < 64; ++value) {
    table[static_cast<unsigned char>(kAlphabet[value])] = value;
  }
  return table;
}

constexpr std::array<int, 256> kValues = decoding_table();

// The bytes of a group cut short by "=" after `count` values; a lone value gives its 6 bits in the upper bits.
void append_partial_group(QByteArray& out, const int (&values)[4], int count) {
  if (count >= 1) {
    out.append(static_cast<char>((values[0] << 2) | (values[1] >> 4)));
  }
  if (count >= 3) {
    out.append(static_cast<char>(((values[1] & 0x0F) << 4) | (values[2] >> 2)));
  }
}

}  // namespace

QByteArray dataWithBase64EncodedString(const QString& text) {
  QByteArray out;
  // The whole text is checked first, so a non-ASCII character empties the result even after "=",
  // and the table index below stays under 128.
  for (QChar c : text) {
    if (c.unicode() > 0x7F) {
      return {};
    }
  }
  int values[4] = {0, 0, 0, 0};
  int count = 0;
  for (QChar c : text) {
    if (c == u'=') {
      append_partial_group(out, values, count);
      return out;
    }
    const int value = kValues[c.unicode()];
    if (value == kNotInAlphabet) {
      continue;
    }
    values[count++] = value;
    if (count == 4) {
      // "TWFu" has the values 19, 22, 5 and 46, which give the bytes 77, 97 and 110.
      out.append(static_cast<char>((values[0] << 2) | (values[1] >> 4)));
      out.append(static_cast<char>(((values[1] & 0x0F) << 4) | (values[2] >> 2)));
      out.append(static_cast<char>(((values[2] & 0x03) << 6) | values[3]));
      count = 0;
      // A lone value before "=" also reads values[1], which must not be left over from this group;
      // values[0] is overwritten before it is read again.
      values[1] = values[2] = values[3] = 0;
    }
  }
  return out;
}

QString base64EncodingWithLineLength(const QByteArray& data, int line_length) {
  QString out;
  out.reserve((data.size() + 2) / 3 * 4);
  const auto byte = [&data](qsizetype i) { return i < data.size() ? static_cast<unsigned char>(data[i]) : 0u; };
  int column = 0;
  for (qsizetype i = 0; i < data.size(); i += 3) {
    const qsizetype left = data.size() - i;
    // Bytes past the end count as 0: a single byte 77 gives the values 19, 16, 0, 0, written as
    // "TQ==".
    const unsigned group = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
    out.append(QLatin1Char(kAlphabet[(group >> 18) & 0x3F]));
    out.append(QLatin1Char(kAlphabet[(group >> 12) & 0x3F]));
    out.append(left > 1 ? QLatin1Char(kAlphabet[(group >> 6) & 0x3F]) : QLatin1Char('='));
    out.append(left > 2 ? QLatin1Char(kAlphabet[group & 0x3F]) : QLatin1Char('='));
    column += 4;
    // The column grows by 4, so a length of 6 breaks after 8 characters; a last group reaching the
    // length gets its "\n" too.
    if (line_length > 0 && column >= line_length) {
      out.append(QLatin1Char('\n'));
      column = 0;
    }
  }
  return out;
}

QString base64Encoding(const QByteArray& data) { return base64EncodingWithLineLength(data, 0); }

}  // namespace platform
