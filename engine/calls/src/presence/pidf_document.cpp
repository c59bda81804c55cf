// PIDF documents with the rpid-status activities that presence servers and phones read; lines end with a line feed
// and the open documents have none after their last line.
#include "presence/pidf_document.h"

#include <array>

#include "engine/calls/presence.h"

namespace engine {
namespace {

// Builds the presence document for a watcher from a table of open states and two text templates.
// pidf_document escapes the entity once, looks the user's own state up in the table and hands the
// row to open_document; when there is no row, or the closed state was asked for, closed_document
// is used. Both templates insert the entity as given, so it must arrive escaped.
struct open_state {
  int state;
  std::string_view activity;  // empty: open without activities
  std::string_view note;
};

// A state without a row here is shown as closed, so a new open state needs its own row.
constexpr std::array<open_state, 6> kOpenStates{{
    {PRESENCE_ONLINE, "", "online"},
    {PRESENCE_BUSY, "busy", "busy"},
    {PRESENCE_BE_RIGHT_BACK, "in-transit", "be right back"},
    {PRESENCE_AWAY, "away", "away"},
    {PRESENCE_ON_THE_PHONE, "on-the-phone", "on the phone"},
    {PRESENCE_OUT_TO_LUNCH, "meal", "out to lunch"},
}};

constexpr std::string_view kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
constexpr std::string_view kPresenceOpen = "<presence xmlns=\"urn:ietf:params:xml:ns:pidf\"\n";
constexpr std::string_view kStatusNamespace = "xmlns:es=\"urn:ietf:params:xml:ns:pidf:status:rpid-status\"\n";
constexpr std::string_view kIndent = "          ";

// The pointer refers to the constant table and stays valid; null means the state has no open form.
const open_state* open_state_of(int state) {
  for (const open_state& open : kOpenStates)
    if (open.state == state) return &open;
  return nullptr;
}

std::string closed_document(std::string_view entity) {
  std::string document;
  document.append(kXmlDeclaration).append(kPresenceOpen).append(kStatusNamespace);
  document.append("entity=\"").append(entity).append("\">\n");
  document.append(
      "<tuple id=\"sg89ae\">\n<status>\n<basic>closed</basic>\n<es:activities>\n"
      "  <es:activity>permanent-absence</es:activity>\n</es:activities>\n</status>\n</tuple>\n\n</presence>\n");
  return document;
}

std::string open_document(const open_state& open, std::string_view entity) {
  std::string document;
  document.append(kXmlDeclaration).append(kPresenceOpen);
  // Declares the es prefix only when the activities below use it; both conditions must stay the
  // same, or the document would use an undeclared prefix.
  if (!open.activity.empty()) document.append(kIndent).append(kStatusNamespace);
  document.append(kIndent).append("entity=\"").append(entity).append("\">\n");
  document.append("<tuple id=\"sg89ae\">\n<status>\n<basic>open</basic>\n");
  if (!open.activity.empty())
    document.append("<es:activities>\n  <es:activity>")
        .append(open.activity)
        .append("</es:activity>\n</es:activities>\n");
  // The same escaped text serves as an attribute value above and as element content here.
  document.append("</status>\n<contact priority=\"0.8\">").append(entity).append("</contact>\n");
  document.append("<note>").append(open.note).append("</note>\n</tuple>\n</presence>");
  return document;
}

}  // namespace

std::string xml_escape(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  // One pass over the input, so the ampersands it adds are not escaped again: "a<b" becomes
  // "a&lt;b". Text that is already escaped would change, "&lt;" becoming "&amp;lt;".
  for (char c : text) {
    switch (c) {
      case '&':
        escaped.append("&amp;");
        break;
      case '<':
        escaped.append("&lt;");
        break;
      case '>':
        escaped.append("&gt;");
        break;
      case '"':
        escaped.append("&quot;");
        break;
      case '\'':
        escaped.append("&apos;");
        break;
      default:
        escaped.push_back(c);
    }
  }
  return escaped;
}

std::string pidf_document(int presence_asked, int own_state, std::string_view entity) {
  std::string escaped = xml_escape(entity);
  // Asking for the closed state wins over the own state: a user who is PRESENCE_BUSY is then still
  // shown as closed.
  const open_state* open = presence_asked == PRESENCE_CLOSED ? nullptr : open_state_of(own_state);
  return open != nullptr ? open_document(*open, escaped) : closed_document(escaped);
}

}  // namespace engine
