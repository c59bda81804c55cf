// The user and host of a message's From and To.
#include "support/sip_parties.h"

#include <osipparser2/osip_parser.h>

namespace phone {

namespace {

// Turns the username, host and port of osip's parsed From or To URL into a Party. Each step checks
// for null first, so a missing message, header, URL or part ends as a null string.
QString text_or_null(const char* text) { return text != nullptr ? QString::fromUtf8(text) : QString(); }

Party party_of(const osip_from_t* header) {
  if (header == nullptr || header->url == nullptr) return {};
  return {text_or_null(header->url->username), text_or_null(header->url->host), text_or_null(header->url->port)};
}

}  // namespace

Party from_party(const osip_message_t* message) { return message != nullptr ? party_of(message->from) : Party{}; }

Party to_party(const osip_message_t* message) { return message != nullptr ? party_of(message->to) : Party{}; }

}  // namespace phone
