// Content-Length framing of SIP over streams.
#include "transport/stream_framing.h"

#include <strings.h>

#include <cctype>
#include <optional>
#include <string_view>

namespace sipua {

namespace {

// Cuts a byte stream into SIP messages. Received bytes gather in pending_ through append; next
// finds the blank line that ends the headers, gets the body length from them and hands over a
// message once all its bytes are there. One receive may bring several messages, so next has to be
// repeated until it gives none.
constexpr std::string_view kHeaderEnd = "\r\n\r\n";

// Blanks before the colon are dropped first, so "Content-Length :" counts, as does the compact
// form "l:".
bool is_length_header(std::string_view name) {
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
  return (name.size() == 14 && strncasecmp(name.data(), "content-length", 14) == 0) ||
         (name.size() == 1 && (name[0] == 'l' || name[0] == 'L'));
}

// The body length the header section names: 0 when it names none, nothing when the value is no number.
std::optional<size_t> body_length(std::string_view headers) {
  size_t start = 0;
  while (start < headers.size()) {
    size_t end = headers.find("\r\n", start);
    if (end == std::string_view::npos) end = headers.size();
    std::string_view line = headers.substr(start, end - start);
    start = end + 2;
    size_t colon = line.find(':');
    if (colon == std::string_view::npos || !is_length_header(line.substr(0, colon))) continue;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    // Nine digits at most: 999999999 fits in size_t, and the sum built in next cannot overflow.
    if (value.empty() || value.size() > 9) return std::nullopt;
    size_t length = 0;
    for (char digit : value) {
      if (!std::isdigit(static_cast<unsigned char>(digit))) return std::nullopt;
      length = length * 10 + static_cast<size_t>(digit - '0');
    }
    return length;
  }
  return 0;
}

}  // namespace

bool stream_framing::append(const char* data, size_t length) {
  if (pending_.size() + length > kLimit) return false;
  pending_.append(data, length);
  return true;
}

stream_framing::next_result stream_framing::next(std::string& message) {
  size_t skipped = pending_.find_first_not_of("\r\n");
  pending_.erase(0, skipped == std::string::npos ? pending_.size() : skipped);
  size_t header_end = pending_.find(kHeaderEnd);
  // append admits up to exactly kLimit bytes, so a full buffer without a header end could never be
  // completed.
  if (header_end == std::string::npos) return pending_.size() >= kLimit ? next_result::broken : next_result::incomplete;
  std::optional<size_t> body = body_length(std::string_view(pending_).substr(0, header_end));
  // With 200 header bytes, the 4 of the blank line and a Content-Length of 50 the total is 254; of
  // 300 pending bytes, 46 stay for the next call.
  size_t total = header_end + kHeaderEnd.size() + body.value_or(0);
  // A total above kLimit fails at once, because append would not let the rest of it in.
  if (!body || total > kLimit) return next_result::broken;
  if (pending_.size() < total) return next_result::incomplete;
  message.assign(pending_, 0, total);
  pending_.erase(0, total);
  return next_result::message;
}

}  // namespace sipua
