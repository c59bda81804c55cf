// Keyword scans of presence documents. They start at the status element, so that an entity, a contact or a tuple id
// such as "sip:bob@t-online.de" or "open-1" cannot be taken for a state.
#include "presence/presence_scan.h"

#include <array>
#include <cctype>

#include "engine/calls/presence.h"

namespace engine {
namespace {

struct keyword {
  std::string_view text;
  int state;
};

constexpr std::array<keyword, 6> kXpidfKeywords{{
    {"away", PRESENCE_AWAY},
    {"busy", PRESENCE_BUSY},
    {"berightback", PRESENCE_BE_RIGHT_BACK},
    {"online", PRESENCE_ONLINE},
    {"onthephone", PRESENCE_ON_THE_PHONE},
    {"outtolunch", PRESENCE_OUT_TO_LUNCH},
}};

constexpr std::array<keyword, 5> kPidfActivities{{
    {"away", PRESENCE_AWAY},
    {"meal", PRESENCE_OUT_TO_LUNCH},
    {"in-transit", PRESENCE_BE_RIGHT_BACK},
    {"busy", PRESENCE_BUSY},
    {"on-the-phone", PRESENCE_ON_THE_PHONE},
}};

// The text from the first `element` on, or all of it when the element is missing.
std::string_view from_element(std::string_view body, std::string_view element) {
  std::size_t start = body.find(element);
  return start == std::string_view::npos ? body : body.substr(start);
}

// A PIDF keyword: its first letter as written, the rest without regard to case.
bool pidf_keyword_at(std::string_view text, std::size_t position, std::string_view word) {
  if (text.size() - position < word.size() || text[position] != word[0]) return false;
  for (std::size_t i = 1; i < word.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[position + i])) != word[i]) return false;
  return true;
}

int pidf_open_state(std::string_view text, std::size_t open_at) {
  for (std::size_t position = open_at; position < text.size(); ++position) {
    for (const keyword& activity : kPidfActivities)
      if (pidf_keyword_at(text, position, activity.text)) return activity.state;
    if (pidf_keyword_at(text, position, "/status")) break;
  }
  return PRESENCE_ONLINE;
}

}  // namespace

int xpidf_presence_state(std::string_view body) {
  std::string_view text = from_element(body, "<status");
  for (std::size_t position = 0; position < text.size(); ++position)
    for (const keyword& word : kXpidfKeywords)
      if (text.substr(position).starts_with(word.text)) return word.state;
  return PRESENCE_UNKNOWN;
}

int pidf_presence_state(std::string_view body) {
  std::string_view text = from_element(body, "<basic");
  for (std::size_t position = 0; position < text.size(); ++position) {
    if (pidf_keyword_at(text, position, "open")) return pidf_open_state(text, position);
    if (pidf_keyword_at(text, position, "closed")) return PRESENCE_CLOSED;
  }
  return PRESENCE_UNKNOWN;
}

}  // namespace engine
