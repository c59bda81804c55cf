// The texts of a report mail: the defaults of its fields, the boundary, the part headers and the data stream that
// puts the parts on the wire with SMTP's line ends and transparency. Any thread; no shared state.
#pragma once

#include <QString>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

namespace app {

// The sender as it may stand in a command and a header line: "unknown_sender" when empty or when it holds CR, LF,
// "<" or ">".
QString SafeSender(const QString& sender);

// The comments as the mail gives them when none were typed.
QString DefaultedComments(const QString& comments);

// The subject made from the defaulted comments: "(<first 60 characters>...)" for longer comments, else all but the
// last character, with every CR and LF turned into a blank.
QString SubjectFromComments(const QString& defaulted_comments);

// A header value as it may go on the wire: unchanged when ASCII, else one RFC 2047 UTF-8 encoded word.
std::string HeaderValue(const QString& value);

// "simple_boundary" and 16 random hex digits, absent from every given text.
std::string MakeBoundary(std::initializer_list<std::string_view> parts);

// The part's Content-type and Content-Transfer-Encoding lines (without the empty line that ends them): US-ASCII 7bit,
// or UTF-8 8bit when the text holds other bytes.
std::string TextPartHeaders(std::string_view text);

// Streams the mail's data through a 4,096-byte buffer to `sink`, doubling a period that begins a line so that no
// line of a part ends the data early. `sink` gives false on a failed send; every later write is then dropped.
class MailDataStream {
 public:
  enum class LineEnds {
    kAsIs,       // the bytes go out unchanged (the client's own lines: headers, boundaries, the end of data)
    kNormalize,  // CR LF, a lone CR and a lone LF each become CR LF (typed text)
    kEachByte,   // every CR and every LF becomes CR LF, so CR LF becomes CR LF CR LF (attachments)
  };

  explicit MailDataStream(std::function<bool(std::string_view)> sink);

  void Write(std::string_view bytes, LineEnds ends = LineEnds::kAsIs);
  // Sends what is buffered; false when any send failed.
  bool Flush();

 private:
  // `stuff`: a period that begins a line is doubled (part content, not the client's own lines).
  void put(char byte, bool stuff);
  void put_line_end();

  std::function<bool(std::string_view)> sink_;
  std::string buffer_;
  bool at_line_start_ = true;
  bool after_cr_ = false;
  bool failed_ = false;
};

}  // namespace app
