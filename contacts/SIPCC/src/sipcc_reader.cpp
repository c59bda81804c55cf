// Message framing of the SIP-CC client.
#include "sipcc_reader.h"

#include <QList>
#include <QString>
#include <algorithm>

namespace contacts::sipcc {
namespace {

// Buffers the connection's bytes and cuts them into messages. The caller drains Next until it
// yields nothing and then calls ReadFrom, because a full buffer leaves ReadFrom no room. Next
// keeps no parsing state, so an unfinished message is decoded again on the following call, while a
// fault stays set and blocks the reader for good.
constexpr char kHeaderEnd[] = "\r\n\r\n";
constexpr qsizetype kHeaderEndLength = 4;

// The body's length, or none when the value is not a decimal number; no header at all is an empty body.
std::optional<qsizetype> body_length(const QVariantMap& reply) {
  const auto found = reply.constFind(QStringLiteral("content-length"));
  if (found == reply.constEnd()) return 0;
  const QString value = found->toString().trimmed();
  if (value.isEmpty()) return std::nullopt;
  for (const QChar c : value) {
    // Checked digit by digit because toLongLong would also take a sign; "-5" must not become a
    // length.
    if (c < u'0' || c > u'9') return std::nullopt;
  }
  bool ok = false;
  const qsizetype length = value.toLongLong(&ok);
  if (!ok) return MessageReader::kBufferSize + 1;  // too many digits to be anything that fits
  return length;
}

}  // namespace

QVariantMap DecomposeHeader(const QByteArray& header) {
  QVariantMap reply;
  const QList<QByteArray> lines = header.split('\n');
  for (qsizetype i = 0; i < lines.size(); ++i) {
    QString line = QString::fromUtf8(lines[i]);
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    if (i == 0) {
      reply.insert(QStringLiteral("msg-header"), line);
      continue;
    }
    const QString lower = line.toLower();
    for (const char* name : kDecodedHeaders) {
      const QLatin1String key(name);
      if (!lower.startsWith(key)) continue;
      // The 2 skips the colon and the space: for "CSeq: 105 REGISTER" the value starts at 4 + 2 =
      // 6.
      const qsizetype value_start = key.size() + 2;
      reply.insert(key, line.size() >= value_start ? line.mid(value_start) : QString());
    }
  }
  return reply;
}

qint64 MessageReader::ReadFrom(QIODevice& device) {
  const qsizetype held = iBuffer.size();
  // Grown to full size so the device writes straight into it, then cut back to what arrived; a
  // failed read adds 0 bytes and keeps what was held.
  iBuffer.resize(kBufferSize);
  const qint64 read = device.read(iBuffer.data() + held, kBufferSize - held);
  iBuffer.resize(held + std::max<qint64>(read, 0));
  return read;
}

std::optional<QVariantMap> MessageReader::Next() {
  if (iFault != Fault::kNone) return std::nullopt;
  const qsizetype header_end = iBuffer.indexOf(kHeaderEnd);
  if (header_end < 0) {
    if (iBuffer.size() >= kBufferSize) iFault = Fault::kTooLarge;
    return std::nullopt;
  }
  QVariantMap reply = DecomposeHeader(iBuffer.left(header_end));
  const std::optional<qsizetype> length = body_length(reply);
  if (!length) {
    iFault = Fault::kBadLength;
    return std::nullopt;
  }
  const qsizetype body_start = header_end + kHeaderEndLength;
  if (body_start + *length > kBufferSize) {
    iFault = Fault::kTooLarge;
    return std::nullopt;
  }
  // With the header ending at 120 and a length of 30, the body starts at 124 and 154 bytes are
  // needed; until then the buffer stays untouched.
  if (iBuffer.size() < body_start + *length) return std::nullopt;
  if (*length > 0) reply.insert(QStringLiteral("body"), iBuffer.mid(body_start, *length));
  iBuffer.remove(0, body_start + *length);
  return reply;
}

}  // namespace contacts::sipcc
