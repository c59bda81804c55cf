// Base64 of byte buffers (RFC 4648 alphabet, "=" padding), lenient in what it reads.
#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

// The decoded bytes. Bytes outside the alphabet are skipped, the first "=" ends the text, an incomplete last group
// without "=" is dropped; a text that is not pure ASCII (or a null text) gives an empty buffer.
QByteArray dataWithBase64EncodedString(const QString& text);

// The encoded text; with `line_length` above 0 a "\n" follows each run of groups reaching that many characters.
QString base64EncodingWithLineLength(const QByteArray& data, int line_length);
// The encoded text on one line.
QString base64Encoding(const QByteArray& data);

}  // namespace platform
