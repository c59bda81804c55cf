// The request texts the SIP-CC client writes: REGISTER, SUBSCRIBE and MESSAGE with their common lines, and the CSeq
// counter all clients share. Pure functions apart from the counter; any thread.
#pragma once

#include <QByteArray>
#include <QString>

namespace contacts::sipcc {

// The value of the next request's CSeq, shared by every client of the process: 100 first, then one more each call.
int NextCSeq();

// The user name as the server knows it: every "@" written "%40".
QString ServerUserName(const QString& user);

// What every request of one client carries.
struct RequestOrigin {
  QString server;   // the server's host text
  QString user;     // already written with "%40"
  QString call_id;  // the Call-ID the request goes out with
  int cseq = 0;     // this request's CSeq number
};

// REGISTER with the presence text as its body; `password` goes out in the Basic authorization.
QByteArray RegisterRequest(const RequestOrigin& origin, const QString& password, int expires, const QString& presence);
// SUBSCRIBE to `watched` (already written with "%40"), for 3600 s.
QByteArray SubscribeRequest(const RequestOrigin& origin, const QString& watched);
// MESSAGE of `text` to `to` (already written with "%40"). The caller checks that the text is plain ASCII.
QByteArray MessageRequest(const RequestOrigin& origin, const QString& to, const QString& text);

// Whether `text` holds only ASCII (bytes below 128) and is not empty: the only texts a MESSAGE carries.
bool IsSendableText(const QString& text);

}  // namespace contacts::sipcc
