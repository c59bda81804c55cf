#include "peers/baresip_trace.h"

#include <algorithm>

namespace peers {
namespace {

// The trace opens each message with a coloured "#" line and an address line ("UDP 127.0.0.1:5060 -> 127.0.0.1:5070"),
// and ends it where the colour is reset.
constexpr std::string_view kMessageStart = "\x1b[36;1m#\n";
constexpr std::string_view kMessageEnd = "\x1b[;m";
constexpr std::string_view kArrow = " -> ";

// Splits "UDP a -> b" into the record; false when the line has another form.
bool read_address_line(std::string_view line, TracedSipMessage& message) {
  const auto blank = line.find(' ');
  const auto arrow = line.find(kArrow);
  if (blank == std::string_view::npos || arrow == std::string_view::npos || arrow <= blank) return false;
  message.transport = line.substr(0, blank);
  message.source = line.substr(blank + 1, arrow - blank - 1);
  message.destination = line.substr(arrow + kArrow.size());
  return true;
}

}  // namespace

std::vector<TracedSipMessage> traced_sip_messages(std::string_view log) {
  std::vector<TracedSipMessage> messages;
  for (auto start = log.find(kMessageStart); start != std::string_view::npos; start = log.find(kMessageStart, start)) {
    start += kMessageStart.size();
    const auto line_end = log.find('\n', start);
    if (line_end == std::string_view::npos) break;
    const auto end = log.find(kMessageEnd, line_end);
    if (end == std::string_view::npos) break;
    TracedSipMessage message;
    if (read_address_line(log.substr(start, line_end - start), message)) {
      message.text = log.substr(line_end + 1, end - line_end - 1);
      messages.push_back(std::move(message));
    }
    start = end;
  }
  return messages;
}

std::string without_colours(std::string_view text) {
  std::string plain;
  plain.reserve(text.size());
  for (size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '\x1b' && at + 1 < text.size() && text[at + 1] == '[') {
      const auto end = text.find('m', at);
      if (end == std::string_view::npos) break;
      at = end;
      continue;
    }
    plain += text[at];
  }
  return plain;
}

// A contact line reads "[>] <status> [display name] <uri>", the ">" marking the current contact.
std::optional<std::string> contact_status(std::string_view listing, std::string_view uri) {
  const std::string plain = without_colours(listing);
  const std::string bracketed = "<" + std::string(uri) + ">";
  for (size_t start = 0; start < plain.size();) {
    const auto end = std::min(plain.find('\n', start), plain.size());
    const std::string_view line = std::string_view(plain).substr(start, end - start);
    start = end + 1;
    if (line.find(bracketed) == std::string_view::npos) continue;
    const auto word = line.find_first_not_of("> ");
    if (word == std::string_view::npos) return std::nullopt;
    return std::string(line.substr(word, line.find(' ', word) - word));
  }
  return std::nullopt;
}

}  // namespace peers
