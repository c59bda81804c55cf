// The mailto link of a contact's e-mail address: the whole address percent-encoded as the link's path, so that a
// "?" or "&" in another program's text can never add headers or attachments to the message. Any thread.
#pragma once

#include <QString>
#include <QUrl>

namespace contacts {

// An invalid URL for an empty address or one holding control characters.
QUrl MailLink(const QString& address);

// Title of a menu item showing the text as it is: "&" doubled, so Qt makes no shortcut of it.
QString PlainMenuTitle(QString text);

}  // namespace contacts
