/*
 * Writes JSON string literals and reads one member out of a JSON object without building a tree.
 * json_member() drives a Scanner that moves once through the text, from key to value to comma, and
 * stops at the member it wants. A failure at any step ends the search with nullopt, since the
 * position is not moved back.
 */
#include "peers/json_member.h"

#include <cctype>
#include <cstdio>

namespace peers {
namespace {

char escaped(char letter) {
  switch (letter) {
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    default:
      return letter;  // " \ and /
  }
}

// Keeps a view of the text, not a copy, so the text must outlive the scanner.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  // Moves past the character only when it matches, so a caller can use it as a question, as
  // json_member() does with '}' for an empty object. Leading space is skipped either way.
  bool eat(char wanted) {
    skip_space();
    if (at_end() || text_[position_] != wanted) return false;
    ++position_;
    return true;
  }

  // A string literal, unescaped.
  std::optional<std::string> string() {
    if (!eat('"')) return std::nullopt;
    std::string value;
    while (!at_end() && text_[position_] != '"') {
      char letter = text_[position_++];
      if (letter == '\\') {
        if (at_end()) return std::nullopt;
        letter = text_[position_++];
        if (letter == 'u') {
          letter = unicode_escape();
        } else {
          letter = escaped(letter);
        }
      }
      value.push_back(letter);
    }
    // The loop ended at a quote or at the end of the text, so this fails just for an unterminated
    // string.
    if (!eat('"')) return std::nullopt;
    return value;
  }

  std::optional<std::string> value() {
    skip_space();
    if (!at_end() && text_[position_] == '"') return string();
    return raw_value();
  }

 private:
  bool at_end() const { return position_ >= text_.size(); }

  void skip_space() {
    while (!at_end() && std::isspace(static_cast<unsigned char>(text_[position_]))) ++position_;
  }

  // Characters beyond ASCII are not needed from baresip and read as '?'.
  char unicode_escape() {
    // substr() cuts at the end of the text, so an escape that is too short shows up as a size
    // below 4. "0041" gives 0x41, 'A'; "00e9" is above 0x7f and gives '?'.
    const auto digits = text_.substr(position_, 4);
    position_ += digits.size();
    unsigned code = 0;
    if (digits.size() != 4 || std::sscanf(std::string(digits).c_str(), "%4x", &code) != 1 || code > 0x7f) return '?';
    return static_cast<char>(code);
  }

  // A literal, number, object or array, as written: up to the comma or bracket that ends it.
  std::optional<std::string> raw_value() {
    const size_t start = position_;
    int depth = 0;
    while (!at_end()) {
      const char letter = text_[position_];
      if (letter == '"') {
        // Strings are passed over whole, so commas and brackets inside them do not count.
        if (!string()) return std::nullopt;
        continue;
      }
      // Must come before the depth is lowered: at depth 0 a closing bracket belongs to the
      // enclosing object. In {"a":[1,2]}} the depth goes 1, 2, 1, 0, the comma at depth 2 is
      // passed, and the last brace ends the value.
      if (depth == 0 && (letter == ',' || letter == '}' || letter == ']')) break;
      if (letter == '{' || letter == '[') ++depth;
      if (letter == '}' || letter == ']') --depth;
      ++position_;
    }
    auto value = std::string(text_.substr(start, position_ - start));
    while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) value.pop_back();
    // A depth other than 0 means the text ended inside a bracket; an empty value means nothing
    // stood before the comma, as in {"a":,"b":1}.
    if (depth != 0 || value.empty()) return std::nullopt;
    return value;
  }

  std::string_view text_;
  size_t position_ = 0;
};

}  // namespace

std::string json_quote(std::string_view text) {
  std::string quoted = "\"";
  for (const char letter : text) {
    if (letter == '"' || letter == '\\') {
      quoted.push_back('\\');
      quoted.push_back(letter);
    } else if (static_cast<unsigned char>(letter) < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(letter));
      quoted.append(escape);
    } else {
      quoted.push_back(letter);
    }
  }
  return quoted + "\"";
}

std::optional<std::string> json_member(std::string_view object, std::string_view name) {
  Scanner scanner(object);
  if (!scanner.eat('{')) return std::nullopt;
  if (scanner.eat('}')) return std::nullopt;
  do {
    const auto key = scanner.string();
    if (!key || !scanner.eat(':')) return std::nullopt;
    auto value = scanner.value();
    if (!value) return std::nullopt;
    // With duplicate keys the first one wins, and the text after it is not read.
    if (*key == name) return value;
  } while (scanner.eat(','));
  return std::nullopt;
}

}  // namespace peers
