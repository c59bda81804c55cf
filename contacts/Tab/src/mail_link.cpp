// Building mailto links and plain menu titles.
#include "contacts/Tab/mail_link.h"

#include <algorithm>

namespace contacts {

// Builds a mailto link with everything in the address but unreserved characters and "@"
// percent-encoded, so a "?" starts no header fields; an empty address or one with control
// characters gives an empty URL.
QUrl MailLink(const QString& address) {
  const bool control =
      std::any_of(address.begin(), address.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
  if (address.isEmpty() || control) return {};
  return QUrl::fromEncoded("mailto:" + QUrl::toPercentEncoding(address, "@"), QUrl::StrictMode);
}

// Qt menus take a single "&" for a mnemonic mark, so "A&B" becomes "A&&B".
QString PlainMenuTitle(QString text) { return text.replace('&', QStringLiteral("&&")); }

}  // namespace contacts
