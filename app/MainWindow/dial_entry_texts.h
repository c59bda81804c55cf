// The texts other programs hand to the dial entries, made safe to put on the dial line: the bounded copies of the
// plug-ins' numbers, the number of a sip: or tel: URL, the trimmed number of a message.
//
// Plain functions with no state; any thread.
#pragma once

#include <QByteArray>
#include <QString>

namespace app {

// The plug-ins' bounds, the terminating NUL included.
inline constexpr int kDialerNumberBytes = 1024;
inline constexpr int kAddressBookNumberBytes = 256;

// The number a plug-in sent: the data up to its first NUL, at most bound - 1 bytes, cut back to a whole UTF-8
// character (a cut inside one would leave an invalid text).
QString BoundedNumber(const QByteArray& data, int bound);

// The dial text of a sip: or tel: URL: "sip://" or else "sip:" dropped, then "tel:"; the rest percent-decoded once
// and cut before its first ";" or "?" (URI parameters and headers are never dialled). Empty when the decoded text is
// not valid UTF-8 or holds a control character: such a URL is ignored.
QString UrlDialText(const QString& url);

// Whether the text, read as UrlDialText reads a URL, leaves a number to dial: a part before its first "@" that is not
// blank. Other programs' texts that leave none are refused.
bool HasDialableNumber(const QString& text);

// The percent-unescaped (UTF-8) text trimmed of white space and line ends.
QString UnescapedNumber(const QString& number);

}  // namespace app
