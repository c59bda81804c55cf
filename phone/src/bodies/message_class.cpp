// The class and text of an incoming MESSAGE (HTML read through libxml2), and the text of its notice.
#include "phone/message_class.h"

#include <libxml/HTMLparser.h>
#include <osipparser2/osip_parser.h>

#include <memory>

namespace phone {

namespace {

constexpr qsizetype kNoticeBytes = 255;

// Only the length of `prefix` is compared, so a longer `text` matches too. A null `text` matches
// nothing.
bool starts_with_ignoring_case(const char* text, const char* prefix) {
  return text != nullptr && qstrnicmp(text, prefix, qstrlen(prefix)) == 0;
}

// The transfer packets are plain texts marked by the tag of their From.
int plain_class(const osip_message_t* message) {
  osip_generic_param_t* tag = nullptr;
  // osip takes the parameter name as a non-const `char*`, so a literal cannot be passed directly.
  char name[] = "tag";
  if (message->from == nullptr || osip_uri_param_get_byname(&message->from->gen_params, name, &tag) != 0 ||
      tag == nullptr || tag->gvalue == nullptr)
    return kPlainText;
  const QByteArray value(tag->gvalue);
  if (value.contains("file/header")) return kFileOffer;
  if (value.contains("file/data")) return kFileData;
  if (value.contains("file/message")) return kFileAnswer;
  return kPlainText;
}

// The character boundary at or before `limit`: a UTF-8 continuation byte is never the first one left out.
qsizetype utf8_cut(const QByteArray& text, qsizetype limit) {
  if (text.size() <= limit) return text.size();
  // With "é" (bytes C3 A9) at 254 and 255 and a limit of 255, byte 255 is a continuation, so the
  // cut moves back to 254 and leaves out the whole character.
  qsizetype cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

QString html_plain_text(const QByteArray& html) {
  using Document = std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)>;
  // `notice_text` may have cut the HTML inside a tag, so the parser has to recover from broken
  // input; its messages are silenced. NONET keeps it from loading anything over the network.
  const Document document(htmlReadMemory(html.constData(), static_cast<int>(html.size()), nullptr, "UTF-8",
                                         HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET),
                          &xmlFreeDoc);
  if (document == nullptr) return {};
  // libxml2 returns a newly allocated string that the caller must free, so it is converted to a
  // `QString` first.
  xmlChar* content = xmlNodeGetContent(xmlDocGetRootElement(document.get()));
  QString text = QString::fromUtf8(reinterpret_cast<const char*>(content));
  xmlFree(content);
  return text;
}

}  // namespace

int IMType(const osip_message_t* message) {
  if (message == nullptr) return kOtherMessage;
  const osip_content_type_t* type = message->content_type;
  if (type == nullptr || type->type == nullptr || type->subtype == nullptr) return kOtherMessage;
  if (starts_with_ignoring_case(type->type, "application") &&
      starts_with_ignoring_case(type->subtype, "im-iscomposing+xml")) {
    const QByteArray body = IMContent(message);
    // Null means there was no body; an empty body is not null and goes on to the tests below.
    if (body.isNull()) return kOtherMessage;
    if (body.contains("active")) return kComposingOn;
    if (body.contains("idle")) return kComposingOff;
    return kPlainText;
  }
  if (!starts_with_ignoring_case(type->type, "text")) return kOtherMessage;
  if (starts_with_ignoring_case(type->subtype, "plain")) return plain_class(message);
  if (starts_with_ignoring_case(type->subtype, "html")) return kHtmlText;
  return kOtherMessage;
}

QByteArray IMContent(const osip_message_t* message) {
  if (message == nullptr) return {};
  const auto* body = static_cast<const osip_body_t*>(osip_list_get(&message->bodies, 0));
  if (body == nullptr || body->body == nullptr) return {};
  // Copies the bytes by their length, so the result outlives the message and may hold zero bytes.
  // Only the first body is read.
  return QByteArray(body->body, static_cast<qsizetype>(body->length));
}

QString notice_text(const QByteArray& content, int type) {
  // The limit counts bytes before the markup is removed, so an HTML notice can be much shorter
  // than the limit. The cut comes first, so the newline test sees the last byte kept.
  QByteArray text = content.left(utf8_cut(content, kNoticeBytes));
  if (text.endsWith('\n')) text.chop(1);
  return type == kHtmlText ? html_plain_text(text) : QString::fromUtf8(text);
}

}  // namespace phone
