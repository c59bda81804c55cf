// NLine: construction, keys, the line's account, the dial text, selection, the call timer and the event copy.
#include "phone/nline.h"

#include <cstring>

#include "phone/corrected_number.h"
#include "phone/line_keys.h"
#include "phone/nlines.h"
#include "platform/main_thread.h"
#include "support/notice_texts.h"

namespace phone {

namespace {

// Every key in the order Keys() gives; a key holding a number or a flag starts at 0, the others as an empty text.
struct KeyKind {
  const char* key;
  bool number;
};
constexpr KeyKind kKeyKinds[] = {
    {line_key::kStatus, false},
    {line_key::kMsg, false},
    {line_key::kDial, false},
    {line_key::kInternal, false},
    {line_key::kInternalAlign, true},
    {line_key::kTime, false},
    {line_key::kCodec, false},
    {line_key::kCodecVideo, false},
    {line_key::kName1, false},
    {line_key::kName2, false},
    {line_key::kRefUser, false},
    {line_key::kRefHost, false},
    {line_key::kReferredBy, false},
    {line_key::kReferredCallId, true},
    {line_key::kDialColor, true},
    {line_key::kStatusColor, true},
    {line_key::kIsDialing, true},
    {line_key::kCallId, true},
    {line_key::kStatusImage, false},
    {line_key::kIsDaylite, true},
    {line_key::kCodecColor, true},
    {line_key::kTransferLine, true},
    {line_key::kTransferTargetLine, true},
    {line_key::kIsVideoCall, true},
    {line_key::kShowMultimediaCall, true},
    {line_key::kEnableMultimediaCall, true},
    {line_key::kConnectionType, true},
    {line_key::kConnectionTypeImage, false},
    {line_key::kConnectionTypeImageAlternate, false},
};

}  // namespace

std::array<double, 4> ColourComponents(LineColour colour) {
  switch (colour) {
    case LineColour::White:
      return {1, 1, 1, 1};
    case LineColour::Grey:
      return {0.7, 0.7, 0.7, 1};
    case LineColour::Amber:
      return {1.0, 0.79, 0.18, 1};
    case LineColour::Green:
      return {0, 0.82, 0, 1};
    case LineColour::Red:
      return {1, 0, 0, 1};
  }
  // A value that none of the cases names falls back to white.
  return {1, 1, 1, 1};
}

// The list is built once, on the first call. LinesModel derives its role numbers from the
// positions, so reordering kKeyKinds renumbers the roles.
const QList<QString>& NLine::Keys() {
  static const QList<QString> keys = [] {
    QList<QString> names;
    for (const KeyKind& kind : kKeyKinds) names.append(QString::fromLatin1(kind.key));
    return names;
  }();
  return keys;
}

const QList<QString>& NLine::PeerTextKeys() {
  static const QList<QString> keys = {line_key::kName1, line_key::kName2, line_key::kMsg};
  return keys;
}

NLine::NLine(int slot, const LineServices& services, QObject* parent)
    : QObject(parent), services_(services), iId(slot) {
  // Inserting straight into keys_ instead of calling setValue gives each key its start value
  // without emitting keyChanged.
  for (const KeyKind& kind : kKeyKinds) keys_.insert(kind.key, kind.number ? QVariant(0) : QVariant(QString()));
  keys_.insert(line_key::kDialColor, static_cast<int>(LineColour::White));
  iTimer.setInterval(1000);
  connect(&iTimer, &QTimer::timeout, this, &NLine::ShowTime);
  NLine::SetState(LnStateOff, ServerPtr());  // the first change, not checked
  keys_.insert(line_key::kInternalAlign, 1);
}

NLine::~NLine() {
  // Delayed calls still queued for this line would otherwise run on a destroyed object.
  if (services_.main_thread != nullptr) services_.main_thread->cancel_delayed_for(this);
  FreeTempEvent();
}

// Stores first and emits afterwards, so a slot that reads the key back sees the new value. An
// equal value of the same type is dropped silently.
void NLine::setValue(const QVariant& value, const QString& key) {
  QVariant& stored = keys_[key];
  // QVariant can compare values of different types as equal, such as 1 and true, so the type is
  // compared too and a change of type alone is still stored and announced.
  if (stored == value && stored.metaType() == value.metaType()) return;
  stored = value;
  emit keyChanged(key);
}

ServerList NLine::logged_servers() const {
  return services_.manager != nullptr ? services_.manager->LoggedServers() : ServerList();
}

QDateTime NLine::now() const { return services_.now ? services_.now() : QDateTime::currentDateTimeUtc(); }

QString NLine::server_address() const { return iServer != nullptr ? iServer->text("address") : QString(); }

void NLine::set_status(const QString& text, LineColour colour) {
  setValue(text, line_key::kStatus);
  setValue(static_cast<int>(colour), line_key::kStatusColor);
}

// Picks the line's account among the logged ones. kKeyDown and kKeyUp step with wrap-around: with
// 3 accounts and the first one current, up gives (0 + 3 - 1) % 3 = 2, the last. Any other key,
// such as 0, keeps the current account if it is still logged. An account that is missing or no
// longer logged is replaced by the first, whatever the key.
void NLine::ChangeServer(int key, bool show) {
  const ServerList logged = logged_servers();
  // With nobody logged the account and the status text both stay as they are; a caller that needs
  // the text renewed calls SetIdleStatus itself.
  if (logged.isEmpty()) return;
  const qsizetype count = logged.size();
  const qsizetype current = iServer != nullptr ? indexOfObject(logged, *iServer) : -1;
  qsizetype chosen = current < 0 ? 0 : current;
  if (current >= 0 && key == kKeyDown) chosen = (current + 1) % count;
  if (current >= 0 && key == kKeyUp) chosen = (current + count - 1) % count;
  iServer = logged[chosen];
  if (show && iId != 0) setValue(server_address(), line_key::kInternal);
  SetIdleStatus();
}

bool NLine::SetServerIfLogged(const QString& account, bool show) {
  if (account.isEmpty()) return false;
  for (const ServerPtr& server : logged_servers()) {
    if (!server->isEqualTo(QVariant(account))) continue;
    iServer = server;
    // The account just set is in the logged list, so key 0 keeps it and only the address and the
    // idle status are refreshed.
    ChangeServer(0, show);
    return true;
  }
  return false;
}

void NLine::SetIdleStatus() {
  const ServerList logged = logged_servers();
  if (logged.isEmpty()) {
    set_status(platform::TextFor(NoticeTexts(), "MWLogAs"), LineColour::Red);
    return;
  }
  // The account is named by its alias, or by its user when the alias is empty.
  QString name = iServer != nullptr ? iServer->text("alias") : QString();
  if (name.isEmpty() && iServer != nullptr) name = iServer->text("user");
  set_status(platform::TextFor(NoticeTexts(), "MWRegAs").arg(logged.size()).arg(name), LineColour::Amber);
}

bool NLine::AddToDial(QChar character) {
  const QString key = iState == LnStateConnected || iState == LnStateHolded2 ? line_key::kInternal : line_key::kDial;
  setValue(keys_.value(key).toString() + character, key);
  DialTextDidChange(false);
  return true;
}

void NLine::RemoveOneFromDial() {
  QString dial = keys_.value(line_key::kDial).toString();
  if (dial.isEmpty()) return;
  dial.chop(1);
  setValue(dial, line_key::kDial);
  // Removing the last character takes the line back to Ready; otherwise it stays in or goes to
  // Dialing.
  DialTextDidChange(dial.isEmpty());
}

void NLine::DialTextDidChange(bool empty) { SetState(empty ? LnStateReady : LnStateDialing, ServerPtr()); }

void NLine::PutLineToOffState(NLines& lines) {
  if (iButton != nullptr && iButton->IsPressed() && iId != 0) lines.AnimButtonPressed(*iButton);
}

// Prepares the number for calling. A call-forward target takes precedence and is written back to
// iCallForward; otherwise the dial text is corrected and stored under kDial. The prefix comes from
// iServer, so the account must be set before this runs.
void NLine::CorrectTheNumber() {
  const bool forwarded = !iCallForward.isEmpty();
  QString number = forwarded                       ? iCallForward
                   : services_.defaults != nullptr ? CorrectedNumber(text(line_key::kDial), *services_.defaults)
                                                   : text(line_key::kDial);
  const QString prefix = iServer != nullptr ? iServer->text("prefix") : QString();
  // Numbers of up to four characters get no prefix. With prefix "0", "1234" stays and "12345"
  // becomes "012345".
  if (number.size() > 4 && !prefix.isEmpty()) number.prepend(prefix);
  if (forwarded)
    iCallForward = number;
  else
    setValue(number, line_key::kDial);
}

bool NLine::Select() {
  if (iButton != nullptr && iButton->IsPressed()) return false;
  if (iButton != nullptr) iButton->SetPressed(true);
  if (IsBusy()) return true;
  if (iId > 0) SetState(LnStateReady, ServerPtr());
  return false;
}

// Mirrors Select: true means a busy line lost its selection and keeps its state, while an idle one
// goes Off. Without a button the line is left untouched.
bool NLine::Unselect() {
  if (iButton == nullptr || !iButton->IsPressed()) return false;
  iButton->SetPressed(false);
  if (IsBusy()) return true;
  SetState(LnStateOff, ServerPtr());
  return false;
}

bool NLine::canDial() const {
  return iId != 0 && (iState == LnStateReady || iState == LnStateDialing || iState == LnStateConnected);
}

void NLine::ShowTime() {
  // enter_off only invalidates the start time; the timer is stopped here, on the next tick.
  if (!iCallStartTime.isValid()) {
    iTimer.stop();
    return;
  }
  // The lower bound of 0 keeps the display from going negative when the clock is set back during a
  // call.
  const qint64 seconds = std::max<qint64>(0, iCallStartTime.secsTo(now()));
  const qint64 hours = seconds / 3600;
  auto two_digits = [](qint64 value) { return QStringLiteral("%1").arg(value, 2, 10, QChar('0')); };
  const QString minutes = two_digits(seconds / 60 % 60);
  // Minutes are padded only once there are hours: 75 seconds read "1:15" and 3675 seconds read
  // "1:01:15".
  setValue(hours == 0 ? QStringLiteral("%1:%2").arg(seconds / 60).arg(two_digits(seconds % 60))
                      : QStringLiteral("%1:%2:%3").arg(hours).arg(minutes, two_digits(seconds % 60)),
           line_key::kTime);
}

void NLine::SetConnectionType(int type) {
  static const char* const kPictures[] = {"ct_sound_32px_on", "ct_camera_32px_on", "ct_desktop_32px_on",
                                          "ct_window_32px_on"};
  // A type outside 0 to 3 is still stored below, but the pictures and kIsVideoCall keep their
  // former values. Type 0 is the only one of the four that does not count as video.
  if (type >= 0 && type <= 3) {
    const QString picture = QString::fromLatin1(kPictures[type]);
    setValue(picture, line_key::kConnectionTypeImage);
    setValue(picture, line_key::kConnectionTypeImageAlternate);
    setValue(type != 0 ? 1 : 0, line_key::kIsVideoCall);
  }
  setValue(type, line_key::kConnectionType);
}

// Keeps a copy of the event that outlives the caller's. The plain fields are copied, while the
// three messages are cloned into owning members and iLastTempEvent merely points at them, so
// nobody may free them through the event.
void NLine::SetTempLastEvent(const sipua::sipua_event& event) {
  FreeTempEvent();
  iLastTempEvent.type = event.type;
  std::memcpy(iLastTempEvent.textinfo, event.textinfo, sizeof iLastTempEvent.textinfo);
  // The copied text may fill the whole array, so the last byte is forced to be the terminator.
  iLastTempEvent.textinfo[sizeof iLastTempEvent.textinfo - 1] = '\0';
  iLastTempEvent.tid = event.tid;
  iLastTempEvent.did = event.did;
  iLastTempEvent.rid = event.rid;
  iLastTempEvent.cid = event.cid;
  iLastTempEvent.sid = event.sid;
  iLastTempEvent.nid = event.nid;
  iLastTempEvent.ss_status = event.ss_status;
  iLastTempEvent.ss_reason = event.ss_reason;
  iEventRequest = clone_of(event.request);
  iEventResponse = clone_of(event.response);
  iEventAck = clone_of(event.ack);
  iLastTempEvent.request = iEventRequest.get();
  iLastTempEvent.response = iEventResponse.get();
  iLastTempEvent.ack = iEventAck.get();
}

NLine::OwnedMessage NLine::clone_of(const osip_message_t* message) {
  osip_message_t* clone = nullptr;
  // osip_message_clone returns 0 on success; an absent message and a failed clone both give an
  // empty owner, so the event's pointer becomes null.
  if (message == nullptr || osip_message_clone(message, &clone) != 0) return OwnedMessage();
  return OwnedMessage(clone);
}

void NLine::FreeTempEvent() {
  // The borrowed pointers are cleared before their owners are reset, so the event never points at
  // a freed message.
  iLastTempEvent.request = nullptr;
  iLastTempEvent.response = nullptr;
  iLastTempEvent.ack = nullptr;
  iEventRequest.reset();
  iEventResponse.reset();
  iEventAck.reset();
}

QString NLine::description() const {
  return QStringLiteral("Line %1 State %2 Number %3").arg(iId).arg(StateName(iState), text(line_key::kDial));
}

}  // namespace phone
