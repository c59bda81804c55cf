// The raw look for multipart bodies whose parts repeat their Content-Type. It errs on the side of refusing: any
// multipart Content-Type of the message counts, and so does every "--" of the body.
#include "transport/multipart_screen.h"

#include <strings.h>

#include <cctype>
#include <cstring>
#include <string_view>

namespace sipua {

namespace {

// Lines end with CR LF, LF or a lone CR, as libosip2's parser reads them.
class line_reader {
 public:
  line_reader(const char* bytes, size_t length) : rest_(bytes, length) {}

  bool next(std::string_view& line) {
    if (rest_.empty()) return false;
    size_t end = rest_.find_first_of("\r\n");
    line = rest_.substr(0, end);
    if (end == std::string_view::npos) {
      rest_ = std::string_view();
    } else {
      bool crlf = rest_[end] == '\r' && end + 1 < rest_.size() && rest_[end + 1] == '\n';
      rest_ = rest_.substr(end + (crlf ? 2 : 1));
    }
    return true;
  }

  std::string_view rest() const { return rest_; }

 private:
  std::string_view rest_;
};

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

bool same_name(std::string_view name, const char* wanted) {
  return name.size() == strlen(wanted) && strncasecmp(name.data(), wanted, name.size()) == 0;
}

// The header name of a line, empty for a line without colon.
std::string_view header_name(std::string_view line) {
  size_t colon = line.find(':');
  return colon == std::string_view::npos ? std::string_view() : trimmed(line.substr(0, colon));
}

bool starts_with_multipart(std::string_view value) {
  constexpr std::string_view kMultipart = "multipart";
  return value.size() >= kMultipart.size() && strncasecmp(value.data(), kMultipart.data(), kMultipart.size()) == 0;
}

bool is_content_type(std::string_view name) { return same_name(name, "content-type") || same_name(name, "c"); }

// Reads the message's headers up to the empty line (or, with `to_the_end`, every line of the message); true when
// one of them makes the body multipart. A value may start on a folded line of its own. `content_types` counts the
// Content-Type headers.
bool headers_name_multipart(line_reader& lines, int& content_types, bool to_the_end = false) {
  bool multipart = false;
  bool value_pending = false;
  std::string_view line;
  while (lines.next(line)) {
    if (line.empty()) {
      if (!to_the_end) break;
      continue;
    }
    std::string_view value;
    if (line.front() == ' ' || line.front() == '\t') {
      if (!value_pending) continue;
      value = trimmed(line);
    } else if (is_content_type(header_name(line))) {
      ++content_types;
      value = trimmed(line.substr(line.find(':') + 1));
    } else {
      value_pending = false;
      continue;
    }
    multipart = multipart || starts_with_multipart(value);
    value_pending = value.empty();
  }
  return multipart;
}

// libosip2's MIME parser reads a part's headers from a byte or two after the boundary, on the boundary's own line
// when nothing ends it, up to the first CR LF that another CR or LF follows; it takes a header for Content-Type by its
// first twelve letters alone ("Content-Type\xd2" counts). So the stretch from every "--" to such an end counts, and so
// does every "Content-Type" in it, wherever it stands.
size_t part_headers_end(std::string_view body, size_t from) {
  for (size_t crlf = body.find("\r\n", from); crlf != std::string_view::npos; crlf = body.find("\r\n", crlf + 2)) {
    if (crlf + 2 < body.size() && (body[crlf + 2] == '\r' || body[crlf + 2] == '\n')) return crlf;
  }
  return body.size();
}

// How often `word` (lower case) stands in `text` in any case, counted up to `enough`.
int count_ignoring_case(std::string_view text, std::string_view word, int enough) {
  int found = 0;
  for (size_t at = 0; at + word.size() <= text.size(); ++at) {
    if (tolower(static_cast<unsigned char>(text[at])) == word.front() &&
        strncasecmp(text.data() + at, word.data(), word.size()) == 0 && ++found == enough)
      break;
  }
  return found;
}

bool names_content_type_twice(std::string_view text) { return count_ignoring_case(text, "content-type", 2) == 2; }

// A "--" inside a stretch starts one that ends where it ends, so each end is looked at once, from its first "--".
bool a_part_repeats_content_type(std::string_view body) {
  for (size_t dashes = body.find("--"); dashes != std::string_view::npos;) {
    size_t end = part_headers_end(body, dashes);
    if (names_content_type_twice(body.substr(dashes, end - dashes))) return true;
    dashes = body.find("--", end);
  }
  return false;
}

}  // namespace

// libosip2 reads a lone line end inside the start line or a header as part of it, and may start the body before
// the first empty line seen here (after a header line of NUL bytes, say), so the headers it finds can reach past
// that line or stop before it: a multipart Content-Type anywhere in the message then counts, and the parts are
// looked for from the message's start.
bool multipart_part_repeats_content_type(const char* bytes, size_t length) {
  // A multipart Content-Type starts with the word, so most messages need no look at their lines.
  if (count_ignoring_case(std::string_view(bytes, length), "multipart", 1) == 0) return false;
  line_reader lines(bytes, length);
  int content_types = 0;
  if (headers_name_multipart(lines, content_types)) {
    if (content_types > 1) return true;
  } else {
    line_reader whole(bytes, length);
    int ignored = 0;
    if (!headers_name_multipart(whole, ignored, true)) return false;
  }
  return a_part_repeats_content_type(std::string_view(bytes, length));
}

}  // namespace sipua
