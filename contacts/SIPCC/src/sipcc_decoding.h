// What the SIP-CC client reads out of a decoded message: the sender, the status code, the refresh delay, and the
// values of NOTIFY, INFO and answer-notification bodies. Pure functions; any thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <chrono>
#include <optional>

namespace contacts::sipcc {

// "from-user" of a "from" value: after "sip:" with "@" written "%40", else between the first ":" and the next ">"
// (empty without a ">").
QString ConvertFromField(const QString& from);

// Whether a message from `from_user` answers a request of `own_user` (both written with "%40"): the sender is the
// user itself or the user at some host, so "alice2" is not "alice".
bool IsReplyFrom(const QString& from_user, const QString& own_user);

// The code of a status line "SIP/2.0 200 OK"; 0 for a request line or anything else.
int StatusCode(const QString& first_line);

// The number leading a CSeq value ("105 SUBSCRIBE" gives 105); -1 when there is none.
int CSeqNumber(const QString& cseq);

// A quarter of the granted "expires" seconds, at least 1 s; 900 s when it is missing or not above 0.
std::chrono::seconds RefreshDelay(const QVariant& expires);

// The attribute `attribute` of the last element named `element` (none when that element lacks it), and whether
// the text is well-formed XML. A document type declaration is refused as malformed: no DTD, no entities.
struct AttributeSearch {
  std::optional<QString> value;
  bool well_formed = false;
};
AttributeSearch FindAttribute(const QByteArray& xml, const QString& element, const QString& attribute);

// A NOTIFY body's presence: "substatus" of "edialsubstatus", else, when the body is well-formed, of
// "msnsubstatus".
std::optional<QString> PresenceStatus(const QByteArray& body);

// An INFO body's keyboard state: "status" of "status".
std::optional<QString> KeyboardInfo(const QByteArray& body);

// The answer notification to the user's own NOTIFY: the user after the first `i="` up to the next `"`, the text
// after "status:" up to the line's end. None without "status:" or with an empty text.
struct Answer {
  QString user;
  QString message;
};
std::optional<Answer> ReadAnswer(const QByteArray& body);

}  // namespace contacts::sipcc
