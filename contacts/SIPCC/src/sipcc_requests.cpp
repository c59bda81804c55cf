// Request texts of the SIP-CC client.
#include "sipcc_requests.h"

#include <atomic>

#include "platform/base64_coding.h"

namespace contacts::sipcc {
namespace {

// The server never reaches the client through the Via line, so it names a fixed address.
constexpr char kViaPlaceholder[] = "127.0.0.1:5060";
constexpr char kUserAgent[] = "Tavrinolex SIP-CC Client";
constexpr int kSubscriptionExpires = 3600;

// One counter for the whole process, atomic so that concurrent calls do not get the same number.
std::atomic<int> next_cseq{100};

// The user is already in the "%40" spelling, so the "@" added here is the one that separates the
// server.
QString address_of_record(const RequestOrigin& origin) { return origin.user + QLatin1Char('@') + origin.server; }

// Request line, Via and From, the lines every request starts with.
QString opening_lines(const QString& method, const QString& target, const RequestOrigin& origin) {
  // The method and one space must come first: AttemptSend takes the text up to the first space as
  // the last command. The target is the bare server for REGISTER and the user's own address for
  // SUBSCRIBE and MESSAGE, where the other party appears in To.
  return method + QStringLiteral(" sip:") + target + QStringLiteral(" SIP/2.0\r\n") +
         QStringLiteral("Via: SIP/2.0/tcp ") + QLatin1String(kViaPlaceholder) + QStringLiteral("\r\n") +
         QStringLiteral("From: sip:") + address_of_record(origin) + QStringLiteral("\r\n");
}

// The reply repeats both values: CheckExpireTime compares the Call-ID, and CommandReply looks for
// the method inside the CSeq.
QString call_lines(const QString& method, const RequestOrigin& origin) {
  return QStringLiteral("Call-ID: ") + origin.call_id + QStringLiteral("\r\nCSeq: ") + QString::number(origin.cseq) +
         QLatin1Char(' ') + method + QStringLiteral("\r\nUser-Agent: ") + QLatin1String(kUserAgent) +
         QStringLiteral("\r\n");
}

QString contact_line(const RequestOrigin& origin) {
  return QStringLiteral("Contact: sip:") + address_of_record(origin) + QStringLiteral(";tag=work\r\n");
}

// The header's last line must bring its own line break, so that the one added here forms the empty
// line that ends the header.
QByteArray with_body(const QString& header, const QByteArray& body) { return header.toUtf8() + "\r\n" + body; }

}  // namespace

// Gives the value before the increment: 100 for the first request, 101 for the next.
int NextCSeq() { return next_cseq.fetch_add(1); }

// Applying it twice changes nothing, since no "@" is left, so callers may pass names already
// converted.
QString ServerUserName(const QString& user) {
  QString written = user;
  return written.replace(QLatin1Char('@'), QStringLiteral("%40"));
}

QByteArray RegisterRequest(const RequestOrigin& origin, const QString& password, int expires, const QString& presence) {
  // Encoded before the header is built, because Content-Length counts bytes: "é" is one character
  // but two bytes in UTF-8.
  const QByteArray body = presence.toUtf8();
  const QString credentials = platform::base64Encoding((origin.user + QLatin1Char(':') + password).toUtf8());
  const QString header = opening_lines(QStringLiteral("REGISTER"), origin.server, origin) + QStringLiteral("To: sip:") +
                         address_of_record(origin) + QStringLiteral("\r\n") +
                         call_lines(QStringLiteral("REGISTER"), origin) + contact_line(origin) +
                         QStringLiteral("Expires: ") + QString::number(expires) + QStringLiteral("\r\n") +
                         QStringLiteral("Authorization: Basic ") + credentials + QStringLiteral("\r\n") +
                         QStringLiteral("Content-Length: ") + QString::number(body.size()) + QStringLiteral("\r\n") +
                         QStringLiteral("Content-Type: text/x-zandrel1.0-presence\r\n");
  return with_body(header, body);
}

QByteArray SubscribeRequest(const RequestOrigin& origin, const QString& watched) {
  // The watched user stands only in To; the request line and From carry the subscriber's own
  // address.
  const QString header = opening_lines(QStringLiteral("SUBSCRIBE"), address_of_record(origin), origin) +
                         QStringLiteral("To: sip:") + watched + QLatin1Char('@') + origin.server +
                         QStringLiteral("\r\n") + call_lines(QStringLiteral("SUBSCRIBE"), origin) +
                         contact_line(origin) + QStringLiteral("Expires: ") + QString::number(kSubscriptionExpires) +
                         QStringLiteral("\r\nX-domain: DEFAULT\r\nContent-Length: 0\r\n");
  return with_body(header, {});
}

QByteArray MessageRequest(const RequestOrigin& origin, const QString& to, const QString& text) {
  // SendMessage has already limited the text to ASCII, so each character becomes one byte;
  // characters beyond Latin-1 would be lost here.
  const QByteArray body = text.toLatin1();
  const QString header = opening_lines(QStringLiteral("MESSAGE"), address_of_record(origin), origin) +
                         QStringLiteral("To: sip:") + to + QLatin1Char('@') + origin.server + QStringLiteral("\r\n") +
                         call_lines(QStringLiteral("MESSAGE"), origin) +
                         QStringLiteral("X-subject: \r\nX-domain: DEFAULT\r\nX-restrict-participants: \r\n") +
                         QStringLiteral("Content-Length: ") + QString::number(body.size()) +
                         QStringLiteral("\r\nContent-Type: text/plain\r\n");
  return with_body(header, body);
}

bool IsSendableText(const QString& text) {
  if (text.isEmpty()) return false;
  for (const QChar c : text) {
    // Line breaks and other control characters pass, as only the upper bound is checked.
    if (c.unicode() > 0x7F) return false;
  }
  return true;
}

}  // namespace contacts::sipcc
