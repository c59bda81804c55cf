/*
 * Builds SIP messages from lines and picks them apart again by plain text search, with no parser
 * behind it. Header lookup walks the lines after the start line until the empty one and splits
 * each at its first colon; building uses the same name comparison to see whether a length was
 * given. The readers take views of the caller's message but return copies or numbers, so a result
 * outlives the message.
 */
#include "peers/sip_text.h"

#include <algorithm>
#include <cctype>

namespace peers {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

// The four-iterator std::equal compares lengths too, so "Call-ID" does not match "Call-ID-Extra".
// The casts keep tolower defined for negative chars.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

std::string_view trim(std::string_view text) {
  const auto is_space = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && is_space(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && is_space(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

// Splits "Name: value" into its trimmed parts; nullopt for a line without a colon.
std::optional<std::pair<std::string_view, std::string_view>> split_header(std::string_view line) {
  // The first colon ends the name, so a value may hold more of them: "Contact: <sip:a@b>" gives
  // "Contact" and "<sip:a@b>".
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) {
    return std::nullopt;
  }
  return std::pair{trim(line.substr(0, colon)), trim(line.substr(colon + 1))};
}

bool is_header_named(std::string_view line, std::string_view name) {
  const auto header = split_header(line);
  return header && equal_ignoring_case(header->first, name);
}

// Calls `visit` with each header line (without line end) until it returns true or the header section ends.
template <typename Visitor>
void for_each_header_line(std::string_view message, Visitor visit) {
  // Starting behind the first line feed leaves the start line out. A last line without a line feed
  // is still visited, as substr with npos takes the rest.
  auto line_end = message.find('\n');
  while (line_end != std::string_view::npos) {
    message.remove_prefix(line_end + 1);
    line_end = message.find('\n');
    auto line = message.substr(0, line_end);
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    if (line.empty() || visit(line)) {
      return;
    }
  }
}

}  // namespace

std::string sip_message(std::initializer_list<std::string_view> lines, std::string_view body) {
  std::string message;
  bool has_content_length = false;
  for (const auto line : lines) {
    has_content_length = has_content_length || is_header_named(line, "Content-Length");
    message.append(line).append(kLineEnd);
  }
  if (!has_content_length) {
    message.append("Content-Length: ").append(std::to_string(body.size())).append(kLineEnd);
  }
  message.append(kLineEnd).append(body);
  return message;
}

std::string first_line(std::string_view message) {
  auto line = message.substr(0, message.find('\n'));
  if (!line.empty() && line.back() == '\r') {
    line.remove_suffix(1);
  }
  return std::string(line);
}

std::optional<std::string> header_value(std::string_view message, std::string_view name) {
  std::optional<std::string> value;
  for_each_header_line(message, [&](std::string_view line) {
    if (is_header_named(line, name)) {
      value = std::string(split_header(line)->second);
    }
    // True ends the walk, so a later header of the same name cannot replace the first.
    return value.has_value();
  });
  return value;
}

int status_code(std::string_view message) {
  // "SIP/2.0 " then exactly three digits and a space.
  constexpr std::string_view kVersion = "SIP/2.0 ";
  if (!message.starts_with(kVersion)) {
    return 0;
  }
  const auto rest = message.substr(kVersion.size());
  // The size check must come first, as it makes rest[3] exist. For "20 OK" that is 'O' and for
  // "2000 OK" it is '0', so both give 0.
  if (rest.size() < 4 || rest[3] != ' ') {
    return 0;
  }
  int code = 0;
  for (const char c : rest.substr(0, 3)) {
    if (!std::isdigit(static_cast<unsigned char>(c))) {
      return 0;
    }
    code = code * 10 + (c - '0');
  }
  return code;
}

std::string message_body(std::string_view message) {
  // The first empty line counts, so a body may hold empty lines of its own. Bare line feeds do not
  // end the headers here.
  const auto end = message.find("\r\n\r\n");
  return end == std::string_view::npos ? std::string() : std::string(message.substr(end + 4));
}

}  // namespace peers
