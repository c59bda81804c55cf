// The report mail's texts and its data stream.
#include "mail_text.h"

#include <QRandomGenerator>

namespace app {

namespace {

// Shapes the mail's texts for header lines and MIME parts and streams the data to a sink in
// chunks. Write hands its bytes to put, which doubles periods and flushes a full buffer. The
// line-start, CR and failure states carry over from one Write to the next, so one stream has to
// serve a whole mail, and a last Flush sends the rest.
constexpr size_t kChunkBytes = 4096;
constexpr qsizetype kSubjectLength = 60;

bool is_ascii(std::string_view text) {
  for (char byte : text)
    if (static_cast<unsigned char>(byte) >= 0x80) return false;
  return true;
}

}  // namespace

QString SafeSender(const QString& sender) {
  static const QString kForbidden = QStringLiteral("\r\n<>");
  bool usable = !sender.isEmpty();
  for (QChar character : kForbidden) usable = usable && !sender.contains(character);
  return usable ? sender : QStringLiteral("unknown_sender");
}

QString DefaultedComments(const QString& comments) {
  return comments.isEmpty() ? QStringLiteral("No user comments") : comments;
}

QString SubjectFromComments(const QString& defaulted_comments) {
  // "It hangs" becomes "(It hang...)"; a text of exactly 60 characters also takes this branch and
  // loses its last one.
  QString text = defaulted_comments.size() > kSubjectLength ? defaulted_comments.left(kSubjectLength)
                                                            : defaulted_comments.chopped(1);
  text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
  return QStringLiteral("(%1...)").arg(text);
}

std::string HeaderValue(const QString& value) {
  QByteArray bytes = value.toUtf8();
  if (is_ascii(bytes.toStdString())) return bytes.toStdString();
  return "=?UTF-8?B?" + bytes.toBase64().toStdString() + "?=";
}

std::string MakeBoundary(std::initializer_list<std::string_view> parts) {
  // Draws again until no part contains the boundary, since a part holding it would be split there
  // by the reader.
  for (;;) {
    std::string boundary = "simple_boundary" + QString::number(QRandomGenerator::system()->generate64(), 16)
                                                   .rightJustified(16, QLatin1Char('0'))
                                                   .toStdString();
    bool absent = true;
    for (std::string_view part : parts) absent = absent && part.find(boundary) == std::string_view::npos;
    if (absent) return boundary;
  }
}

std::string TextPartHeaders(std::string_view text) {
  return is_ascii(text) ? "Content-type: text/plain; charset=US-ASCII\r\nContent-Transfer-Encoding: 7bit"
                        : "Content-type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: 8bit";
}

MailDataStream::MailDataStream(std::function<bool(std::string_view)> sink) : sink_(std::move(sink)) {
  buffer_.reserve(kChunkBytes);
}

void MailDataStream::put(char byte, bool stuff) {
  if (stuff && at_line_start_ && byte == '.') buffer_.push_back('.');
  buffer_.push_back(byte);
  at_line_start_ = byte == '\n';
  // One call adds at most two bytes, so flushing at 4,095 keeps the buffer within the 4,096
  // reserved.
  if (buffer_.size() >= kChunkBytes - 1) Flush();
}

void MailDataStream::put_line_end() {
  put('\r', false);
  put('\n', false);
}

void MailDataStream::Write(std::string_view bytes, LineEnds ends) {
  for (char byte : bytes) {
    if (failed_) return;
    bool line_end_byte = byte == '\r' || byte == '\n';
    if (ends == LineEnds::kAsIs || !line_end_byte) {
      after_cr_ = false;
      put(byte, ends != LineEnds::kAsIs);
    } else if (ends == LineEnds::kEachByte) {
      put_line_end();
    } else {
      // The LF of a CR LF pair was already sent with its CR.
      if (!(byte == '\n' && after_cr_)) put_line_end();
      after_cr_ = byte == '\r';
    }
  }
}

bool MailDataStream::Flush() {
  // A failure sticks: the sink is not called again, and the buffer is still emptied so that it
  // cannot grow.
  if (!failed_ && !buffer_.empty()) failed_ = !sink_(buffer_);
  buffer_.clear();
  return !failed_;
}

}  // namespace app
