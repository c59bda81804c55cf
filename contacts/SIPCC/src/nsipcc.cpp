// NSIPCC's requests and what it does with the server's messages.
#include "contacts/SIPCC/nsipcc.h"

#include <QDateTime>
#include <QSslSocket>
#include <QTimer>

#include "sipcc_decoding.h"
#include "sipcc_reader.h"
#include "sipcc_requests.h"

namespace contacts {
namespace {

// Turns the client's calls into SIP requests and sorts the server's messages into refreshes and
// delegate calls. A command builds its text from the stored host, user and Call-ID and hands it to
// SendCommand, so Connect has to name the host first. A received message sits in iLastReplyMap;
// Dispatch and its helpers add keys to that map before TellDelegate passes it on. A 200 reply with
// the current Call-ID can start a single-shot timer that sends the REGISTER or SUBSCRIBE again,
// until the un-REGISTER stops the timers.
constexpr int kRegistrationExpires = 3600;
const QString kRegister = QStringLiteral("REGISTER");
const QString kSubscribe = QStringLiteral("SUBSCRIBE");
const QString kNotify = QStringLiteral("NOTIFY");

// The user counts for SUBSCRIBE alone: "SUBSCRIBE ann" for that method, plain "REGISTER" for
// anything else.
QString refresh_key(const QString& method, const QString& user) {
  return method == kSubscribe ? kSubscribe + QLatin1Char(' ') + user : kRegister;
}

}  // namespace

NSIPCC::NSIPCC(QObject* parent) : QObject(parent) {}

// The refresh timers go with the object and pending send retries are bound to it; the socket is closed first, so
// that no event of its end reaches a client half destroyed.
NSIPCC::~NSIPCC() { DropSocket(); }

// Keys are in the server's spelling, so "ann@home" and "ann%40home" name one entry; a second call
// for a user replaces the first Call-ID.
void NSIPCC::AddCallId(const QString& call_id, const QString& user) { iCallIDS[sipcc::ServerUserName(user)] = call_id; }

void NSIPCC::RemoveCallIdForUser(const QString& user) { iCallIDS.erase(sipcc::ServerUserName(user)); }

QString NSIPCC::GetCallIdForUser(const QString& user) const {
  const auto found = iCallIDS.find(sipcc::ServerUserName(user));
  return found == iCallIDS.end() ? QString() : found->second;
}

void NSIPCC::RegisterUser(const QString& user, const QString& password, const QString& presence) {
  int expires = 0;
  if (!user.isEmpty()) {
    iUserName = sipcc::ServerUserName(user);
    iPass = password;
    // The time in whole seconds. CheckExpireTime compares replies with it, so it must be stored
    // before the request is built.
    iCallIdText = QString::number(QDateTime::currentSecsSinceEpoch());
    iPresenceText = presence;
    iRegistered = true;
    expires = kRegistrationExpires;
  } else {
    // User name, password and Call-ID stay stored: the un-REGISTER below is built from them, and
    // Dispatch needs the name to recognise its reply.
    iSubscriptions.clear();
    CancelRefreshes();
    iRegistered = false;
  }
  const sipcc::RequestOrigin origin{iServerHost, iUserName, iCallIdText, sipcc::NextCSeq()};
  SendCommand(sipcc::RegisterRequest(origin, iPass, expires, presence));
}

void NSIPCC::Unregister() {
  if (iRegistered) RegisterUser({}, {}, QStringLiteral("offline"));
}

void NSIPCC::SetPresence(const QString& presence) { RegisterUser(iUserName, iPass, presence); }

void NSIPCC::Reregister() { RegisterUser(iUserName, iPass, iPresenceText); }

void NSIPCC::SubscribeUser(const QString& user) {
  if (!iRegistered) return;
  const QString watched = sipcc::ServerUserName(user);
  const sipcc::RequestOrigin origin{iServerHost, iUserName, iCallIdText, sipcc::NextCSeq()};
  // A later SUBSCRIBE for the same user overwrites the number, so only the reply to the latest one
  // starts a refresh.
  iSubscriptions[watched] = origin.cseq;
  SendCommand(sipcc::SubscribeRequest(origin, watched));
}

void NSIPCC::SendMessage(const QString& text, const QString& user) {
  if (!iRegistered || !sipcc::IsSendableText(text)) return;
  const QString to = sipcc::ServerUserName(user);
  const QString own_call_id = GetCallIdForUser(to);
  const sipcc::RequestOrigin origin{iServerHost, iUserName, own_call_id.isEmpty() ? iCallIdText : own_call_id,
                                    sipcc::NextCSeq()};
  SendCommand(sipcc::MessageRequest(origin, to, text));
}

// The sender decides first: a reply repeats the From of the request it answers, so the user's own
// name there marks a reply, and the first line is examined only for messages from others.
void NSIPCC::Dispatch() {
  const QString from_user = sipcc::ConvertFromField(iLastReplyMap.value(QStringLiteral("from")).toString());
  iLastReplyMap.insert(QStringLiteral("from-user"), from_user);
  if (sipcc::IsReplyFrom(from_user, iUserName)) {
    CommandReply();
    return;
  }
  const QString first_line = iLastReplyMap.value(QStringLiteral("msg-header")).toString();
  if (first_line.startsWith(kNotify)) {
    NotifyReceived();
  } else if (first_line.startsWith(QStringLiteral("MESSAGE"))) {
    TellDelegate(QStringLiteral("MESSAGE"));
  } else if (first_line.startsWith(QStringLiteral("INFO"))) {
    InfoReceived();
  }
}

void NSIPCC::CommandReply() {
  const QString cseq = iLastReplyMap.value(QStringLiteral("cseq")).toString();
  // The method is searched for in the CSeq value, such as "105 SUBSCRIBE"; a reply to a MESSAGE
  // matches none of the three and is dropped.
  for (const QString& method : {kRegister, kSubscribe, kNotify}) {
    if (!cseq.contains(method)) continue;
    CheckExpireTime(method);
    // Told whatever the status code, so a refused registration reaches the delegate too.
    if (method == kRegister) TellDelegate(kRegister);
    if (method == kNotify) CmdNotifyReceived();
    return;
  }
}

void NSIPCC::CheckExpireTime(const QString& method) {
  // A reply to the un-REGISTER refreshes nothing: the user has left.
  if (!iRegistered) return;
  if (sipcc::StatusCode(iLastReplyMap.value(QStringLiteral("msg-header")).toString()) != 200) return;
  if (iLastReplyMap.value(QStringLiteral("call-id")).toString() != iCallIdText) return;
  const std::chrono::milliseconds delay = sipcc::RefreshDelay(iLastReplyMap.value(QStringLiteral("expires")));
  if (method != kSubscribe) {
    ScheduleRefresh(refresh_key(method, {}), delay, [this] { Reregister(); });
    return;
  }
  // The CSeq ties the reply to its watched user: with 105 stored for "ann", "105 SUBSCRIBE"
  // restarts ann's timer. A number no longer stored restarts nothing.
  const int cseq = sipcc::CSeqNumber(iLastReplyMap.value(QStringLiteral("cseq")).toString());
  for (const auto& [user, user_cseq] : iSubscriptions) {
    if (user_cseq != cseq) continue;
    // The name is copied, since the map entry can be cleared while the timer still holds the
    // lambda.
    ScheduleRefresh(refresh_key(method, user), delay, [this, watched = user] { SubscribeUser(watched); });
    return;
  }
}

void NSIPCC::ScheduleRefresh(const QString& key, std::chrono::milliseconds delay, const std::function<void()>& resend) {
  std::unique_ptr<QTimer>& timer = iRefreshes[key];
  if (!timer) {
    timer = std::make_unique<QTimer>();
    timer->setSingleShot(true);
  }
  // The timer is reused, so the earlier connection has to go first; otherwise one time-out would
  // send the request once per renewal.
  timer->disconnect();
  connect(timer.get(), &QTimer::timeout, this, resend);
  timer->start(delay);
}

void NSIPCC::CancelRefreshes() {
  // Stopped, not destroyed: this may run inside one of their own time-outs.
  for (auto& [key, timer] : iRefreshes) timer->stop();
}

std::optional<std::chrono::milliseconds> NSIPCC::PendingRefresh(const QString& method, const QString& user) const {
  const auto found = iRefreshes.find(refresh_key(method, sipcc::ServerUserName(user)));
  if (found == iRefreshes.end() || !found->second->isActive()) return std::nullopt;
  // The full interval the timer was started with, not the time left.
  return found->second->intervalAsDuration();
}

void NSIPCC::NotifyReceived() {
  if (const std::optional<QString> status =
          sipcc::PresenceStatus(iLastReplyMap.value(QStringLiteral("body")).toByteArray()))
    iLastReplyMap.insert(QStringLiteral("presence-status"), *status);
  TellDelegate(kNotify);
}

void NSIPCC::InfoReceived() {
  if (const std::optional<QString> info =
          sipcc::KeyboardInfo(iLastReplyMap.value(QStringLiteral("body")).toByteArray()))
    iLastReplyMap.insert(QStringLiteral("keyb-info"), *info);
  TellDelegate(QStringLiteral("INFO"));
}

void NSIPCC::CmdNotifyReceived() {
  const std::optional<sipcc::Answer> answer =
      sipcc::ReadAnswer(iLastReplyMap.value(QStringLiteral("body")).toByteArray());
  // Unlike the presence and keyboard bodies, one without an answer is not reported to the
  // delegate.
  if (!answer) return;
  iLastReplyMap.insert(QStringLiteral("answer-user"), answer->user);
  iLastReplyMap.insert(QStringLiteral("answer-msg"), answer->message);
  TellDelegate(QStringLiteral("ANSWER"));
}

void NSIPCC::TellDelegate(const QString& command_name) {
  iLastReplyMap.insert(QStringLiteral("cmd-name"), command_name);
  if (iDelegate != nullptr) iDelegate->SIPCC_MessageReceived(*this);
}

}  // namespace contacts
