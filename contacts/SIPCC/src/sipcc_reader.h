// Cuts the byte stream from a SIP-CC server into messages: the header up to the empty line, decoded into the reply
// dictionary's header keys, then a body of Content-Length bytes. One reader per connection, used on its thread.
#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QVariantMap>
#include <optional>

namespace contacts::sipcc {

// The keys of the decoded header lines, each holding the text after its name and separator.
inline constexpr const char* kDecodedHeaders[] = {"cseq", "content-length", "call-id", "expires", "from"};

class MessageReader {
 public:
  // The most a message (header, empty line and body) may take.
  static constexpr qsizetype kBufferSize = 16384;

  enum class Fault {
    kNone,
    kTooLarge,   // the message does not fit in the buffer
    kBadLength,  // Content-Length is not a decimal number
  };

  // Reads from `device` what the buffer still takes, leaving the rest there: the device's result (0 when it holds
  // nothing, -1 when it fails).
  qint64 ReadFrom(QIODevice& device);
  // Bytes as they come, for tests; at most what the buffer still takes.
  void Append(const QByteArray& bytes) { iBuffer.append(bytes); }
  // The next whole message ("msg-header", the decoded headers, and "body" when Content-Length is above 0), taken
  // off the buffer; none while bytes are missing or once Fault() is set, after which the stream cannot go on.
  std::optional<QVariantMap> Next();
  Fault fault() const { return iFault; }
  bool HasBytes() const { return !iBuffer.isEmpty(); }

 private:
  QByteArray iBuffer;
  Fault iFault = Fault::kNone;
};

// The header part of a message (without its empty line) as the reply dictionary's "msg-header" and header keys. A
// line shorter than its name and separator gives an empty value; of two lines with one name the last counts.
QVariantMap DecomposeHeader(const QByteArray& header);

}  // namespace contacts::sipcc
