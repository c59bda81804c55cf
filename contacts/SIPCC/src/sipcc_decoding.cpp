// Reading the SIP-CC server's messages.
#include "sipcc_decoding.h"

#include <QStringList>
#include <QXmlStreamReader>

namespace contacts::sipcc {
namespace {

// Picks single values out of a decoded message, with no state shared between calls. NSIPCC uses
// the sender to tell replies from requests, then the status code, CSeq number and refresh delay to
// renew a registration or subscription. XML bodies go through FindAttribute, while ReadAnswer
// searches the text for marks. What cannot be read comes back as an empty string, 0, -1, the
// default delay or none.
constexpr std::chrono::seconds kDefaultRefresh{900};
constexpr std::chrono::seconds kShortestRefresh{1};

}  // namespace

QString ConvertFromField(const QString& from) {
  const QLatin1String scheme("sip:");
  const qsizetype sip = from.indexOf(scheme);
  if (sip >= 0) {
    // Everything after the scheme is kept, so "<sip:ann@home>" gives "ann%40home>"; IsReplyFrom
    // still matches it to "ann" by comparing the start up to "%40".
    QString user = from.mid(sip + scheme.size());
    return user.replace(QLatin1Char('@'), QStringLiteral("%40"));
  }
  const qsizetype colon = from.indexOf(QLatin1Char(':'));
  // Without a colon the -1 becomes start 0, so "ann>" gives "ann".
  const qsizetype close = from.indexOf(QLatin1Char('>'), colon + 1);
  if (close < 0) return {};
  return from.mid(colon + 1, close - colon - 1);
}

bool IsReplyFrom(const QString& from_user, const QString& own_user) {
  if (own_user.isEmpty()) return false;
  return from_user == own_user || from_user.startsWith(own_user + QStringLiteral("%40"));
}

int StatusCode(const QString& first_line) {
  const QStringList parts = first_line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  if (parts.size() < 2 || !parts[0].startsWith(QStringLiteral("SIP/"))) return 0;
  return parts[1].toInt();
}

int CSeqNumber(const QString& cseq) {
  const QStringList parts = cseq.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  if (parts.isEmpty()) return -1;
  bool ok = false;
  const int number = parts[0].toInt(&ok);
  return ok ? number : -1;
}

std::chrono::seconds RefreshDelay(const QVariant& expires) {
  bool ok = false;
  const long long granted = expires.toString().trimmed().toLongLong(&ok);
  if (!ok || granted <= 0) return kDefaultRefresh;
  // Whole division: 3600 gives 900, while 3 would give 0, hence the lower bound.
  return std::max(std::chrono::seconds(granted / 4), kShortestRefresh);
}

AttributeSearch FindAttribute(const QByteArray& xml, const QString& element, const QString& attribute) {
  AttributeSearch found;
  QXmlStreamReader reader(xml);
  // The text is read to its end even after a match, since a later element replaces the value and
  // an error further on discards it.
  while (!reader.atEnd()) {
    const QXmlStreamReader::TokenType token = reader.readNext();
    if (token == QXmlStreamReader::DTD) return {};
    if (token != QXmlStreamReader::StartElement || reader.name() != element) continue;
    const QXmlStreamAttributes attributes = reader.attributes();
    found.value =
        attributes.hasAttribute(attribute) ? std::optional(attributes.value(attribute).toString()) : std::nullopt;
  }
  found.well_formed = !reader.hasError();
  if (!found.well_formed) found.value.reset();
  return found;
}

std::optional<QString> PresenceStatus(const QByteArray& body) {
  const QString substatus = QStringLiteral("substatus");
  const AttributeSearch edial = FindAttribute(body, QStringLiteral("edialsubstatus"), substatus);
  // A malformed body ends here with none, because FindAttribute has reset the value; the second
  // search needs a well-formed body without the first attribute.
  if (edial.value || !edial.well_formed) return edial.value;
  return FindAttribute(body, QStringLiteral("msnsubstatus"), substatus).value;
}

std::optional<QString> KeyboardInfo(const QByteArray& body) {
  return FindAttribute(body, QStringLiteral("status"), QStringLiteral("status")).value;
}

std::optional<Answer> ReadAnswer(const QByteArray& body) {
  const QString text = QString::fromUtf8(body);
  const QLatin1String status_mark("status:");
  const qsizetype status = text.indexOf(status_mark);
  if (status < 0) return std::nullopt;
  const qsizetype message_start = status + status_mark.size();
  qsizetype message_end = message_start;
  while (message_end < text.size() && text[message_end] != u'\r' && text[message_end] != u'\n') ++message_end;
  Answer answer;
  // Not trimmed: "status: busy" gives " busy" with its leading space.
  answer.message = text.mid(message_start, message_end - message_start);
  if (answer.message.isEmpty()) return std::nullopt;
  const QLatin1String user_mark("i=\"");
  const qsizetype user = text.indexOf(user_mark);
  if (user >= 0) {
    const qsizetype user_start = user + user_mark.size();
    const qsizetype user_end = text.indexOf(QLatin1Char('"'), user_start);
    // An unclosed quote takes the rest of the text, as -1 tells mid to run to the end. Without the
    // mark the user stays empty and the answer still counts.
    answer.user = text.mid(user_start, user_end < 0 ? -1 : user_end - user_start);
  }
  return answer;
}

}  // namespace contacts::sipcc
