// The Refer-To with Replaces of an attended transfer.
#include "calls/replaces_refer_to.h"

#include <osipparser2/osip_port.h>

#include <cctype>
#include <string>
#include <string_view>

namespace phone {
namespace {

// RFC 3261 hvalue: unreserved and hnv-unreserved characters stay, every other byte is escaped.
std::string header_value_escaped(const std::string& text) {
  // The at sign, semicolon, equals sign and percent sign are absent on purpose: unescaped they
  // would be read as URI or Replaces syntax.
  static constexpr char kKept[] = "-_.!~*'()[]/?:+$";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  // Unsigned, because isalnum is undefined for negative values and the shift below must give an
  // index from 0 to 15.
  for (const unsigned char c : text) {
    if (std::isalnum(c) != 0 || std::string_view(kKept).find(static_cast<char>(c)) != std::string_view::npos) {
      escaped += static_cast<char>(c);
    } else {
      escaped += '%';
      // High half first: the at sign is 0x40, so it becomes %40.
      escaped += kHex[c >> 4];
      escaped += kHex[c & 0xF];
    }
  }
  return escaped;
}

bool has_text(const char* text) { return text != nullptr && text[0] != '\0'; }

QString request_uri_text(const osip_uri_t* uri) {
  char* text = nullptr;
  if (osip_uri_to_str(uri, &text) != 0 || text == nullptr) return {};
  QString result = QStringLiteral("<%1>").arg(QString::fromUtf8(text));
  // osip allocated the text, so it is freed with osip's own function, after the copy was made.
  osip_free(text);
  return result;
}

}  // namespace

QString replaces_refer_to(const osip_message_t* request, const sipua::sipua_dialog_ids* ids) {
  const osip_uri_t* uri = request != nullptr ? request->req_uri : nullptr;
  if (uri == nullptr || !has_text(uri->host)) return {};
  if (ids == nullptr || ids->call_id.empty() || ids->local_tag.empty() || ids->remote_tag.empty())
    return request_uri_text(uri);
  const char* user = uri->username;
  // The To may lack a user as well; the target is then the host alone.
  if (!has_text(user) && request->to != nullptr && request->to->url != nullptr) user = request->to->url->username;
  std::string target = has_text(user) ? std::string(user) + "@" + uri->host : std::string(uri->host);
  if (has_text(uri->port)) target += std::string(":") + uri->port;
  // The tags swap sides: the receiver compares to-tag with its own tag, which is our remote one.
  // The separators are written already escaped, %3B for the semicolon and %3D for the equals sign;
  // passing them through the escaping would turn each percent sign into %25.
  const std::string text = "<sip:" + target + "?Replaces=" + header_value_escaped(ids->call_id) + "%3Bto-tag%3D" +
                           header_value_escaped(ids->remote_tag) + "%3Bfrom-tag%3D" +
                           header_value_escaped(ids->local_tag) + ">";
  return QString::fromStdString(text);
}

}  // namespace phone
