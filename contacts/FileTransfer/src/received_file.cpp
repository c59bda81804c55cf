// The parts of file MESSAGEs a transfer reads.
#include "src/received_file.h"

#include <osipparser2/osip_parser.h>

namespace contacts {

namespace {

// Reads the sender, the From tag and the body out of a parsed SIP message for the transfer code,
// copying them into Qt types. A missing part gives an empty result, not an error, so callers test
// for that. Received::SentBy compares the same readings with those stored from the offer.
const osip_uri_t* from_uri(const osip_message_t* message) {
  return message != nullptr && message->from != nullptr ? message->from->url : nullptr;
}

}  // namespace

QByteArray from_tag(const osip_message_t* message) {
  if (message == nullptr || message->from == nullptr) return {};
  // The osip lookup takes a non-const char*, which a string literal cannot be passed as.
  static char tag_name[] = "tag";
  osip_generic_param_t* tag = nullptr;
  if (osip_generic_param_get_byname(&message->from->gen_params, tag_name, &tag) != 0 || tag == nullptr ||
      tag->gvalue == nullptr)
    return {};
  return QByteArray(tag->gvalue);
}

QString from_user(const osip_message_t* message) {
  const osip_uri_t* uri = from_uri(message);
  return uri != nullptr ? QString::fromUtf8(uri->username) : QString();
}

QString from_host(const osip_message_t* message) {
  const osip_uri_t* uri = from_uri(message);
  if (uri == nullptr) return {};
  const QString host = QString::fromUtf8(uri->host);
  return uri->port != nullptr ? host + QLatin1Char(':') + QString::fromUtf8(uri->port) : host;
}

QByteArray first_body(const osip_message_t* message, qsizetype limit) {
  osip_body_t* body = nullptr;
  if (message == nullptr || osip_message_get_body(message, 0, &body) < 0 || body == nullptr || body->body == nullptr)
    return {};
  const auto length = static_cast<qsizetype>(body->length);
  // A negative limit means the whole body; otherwise the shorter of body and limit counts.
  return QByteArray(body->body, limit < 0 ? length : std::min(length, limit));
}

bool NFileTransfer::Received::SentBy(const osip_message_t* message) const {
  // The port is part of the comparison: "host:5070" and "host" are different senders. Only the
  // host ignores case, not the user.
  return from_user(message) == user && from_host(message).compare(server, Qt::CaseInsensitive) == 0;
}

}  // namespace contacts
