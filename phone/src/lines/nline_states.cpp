// NLine's state machine: the transition table, the seven steps of a state change and the waiting calls.
#include <cstring>
#include <iterator>

#include "phone/line_keys.h"
#include "phone/nline.h"
#include "platform/main_thread.h"
#include "support/notice_texts.h"

namespace phone {

namespace {

// Row = current state, column = new state, '*' = allowed.
constexpr char kTransitions[] =
    " * *     "   // Off
    "* *      "   // Ready
    "** **    "   // Dialing
    "*    *   "   // Ringing
    "*    *   "   // Calling
    "*     ***"   // Connected
    "*    *  *"   // Holded
    "     ** *"   // Pending
    "*    **  ";  // Holded2
// Nine rows of nine columns, plus the terminating null of the string literal.
static_assert(std::size(kTransitions) == 81 + 1);

// Indexed by the state's value, so the order must match the rows of kTransitions.
constexpr const char* kStateNames[] = {"LnStateOff",     "LnStateReady",   "LnStateDialing",
                                       "LnStateRinging", "LnStateCalling", "LnStateConnected",
                                       "LnStateHolded",  "LnStatePending", "LnStateHolded2"};
static_assert(std::size(kStateNames) == 9);

bool is_state(int state) { return state >= LnStateOff && state <= LnStateHolded2; }

// The keys that read differently on a pending line, in the order their change is announced.
const QList<QString> kPendingKeys = {line_key::kName1, line_key::kName2, line_key::kStatus, line_key::kInternal,
                                     line_key::kInternalAlign};

}  // namespace

QString NLine::StateName(int state) {
  return is_state(state) ? QString::fromLatin1(kStateNames[state]) : QStringLiteral("???");
}

bool NLine::TransitionAllowed(int from, int to) {
  // The cell is at row times 9 plus column: Connected (5) to Pending (7) reads index 52, a '*'.
  // The diagonal is blank, so a state never leads to itself here; SetState answers that case
  // before asking.
  return is_state(from) && is_state(to) && kTransitions[from * 9 + to] == '*';
}

// Returns true when the line is in the wanted state afterwards, including when it already was, and
// false when the change is refused, in which case nothing has been touched. Until store_state
// runs, iState is still the old state, and the steps before it depend on that.
bool NLine::SetState(int state, const ServerPtr& server) {
  if (state == iState) return true;
  if (!is_state(state)) return false;
  if (is_state(iState) && iId != 0 && !TransitionAllowed(iState, state)) return false;
  // Delayed calls queued for this line belong to the state being left, so they are dropped once
  // the change is certain.
  if (services_.main_thread != nullptr) services_.main_thread->cancel_delayed_for(this);
  if (state != LnStateDialing) setValue(static_cast<int>(LineColour::White), line_key::kDialColor);
  if (state != LnStateRinging && state != LnStateCalling && state != LnStatePending)
    setValue(QString(), line_key::kStatusImage);
  // Leaving Ringing undoes what the ringing set up: the alignment goes back to 1 after
  // SetCallerName1 made it 2, and the window's request for attention ends.
  if (iState == LnStateRinging) {
    setValue(1, line_key::kInternalAlign);
    if (services_.window != nullptr) services_.window->CancelUserAttentionRequest();
  }
  // The new state is applied before it is stored because enter_connected and the Pending case read
  // the old one from iState.
  apply_state(state, server);
  store_state(state);
  setValue(state == LnStateDialing ? 1 : 0, line_key::kIsDialing);
  return true;
}

void NLine::apply_state(int state, const ServerPtr& server) {
  const bool from_pending = iState == LnStatePending;
  switch (state) {
    case LnStateOff:
      enter_off();
      break;
    case LnStateReady:
      set_button_image(6);
      if (iId > 0) ChangeServer(0, true);
      setValue(0, line_key::kIsDaylite);
      setValue(0, line_key::kShowMultimediaCall);
      break;
    case LnStateDialing:
      set_button_image(6);
      setValue(static_cast<int>(LineColour::Grey), line_key::kDialColor);
      setValue(0, line_key::kIsDaylite);
      // A null server means keep the present account. ChangeServer then replaces it only if it is
      // not among the logged ones.
      if (server != nullptr) iServer = server;
      ChangeServer(0, true);
      break;
    case LnStateRinging:
      // The call decides the account here, so the server is taken as given, even when null.
      iServer = server;
      set_button_image(4);
      set_status(platform::TextFor(NoticeTexts(), "MWRing"), LineColour::Amber);
      setValue(QStringLiteral("CallIn"), line_key::kStatusImage);
      break;
    case LnStateCalling:
      enter_calling(server);
      break;
    case LnStateConnected:
      enter_connected();
      break;
    case LnStatePending:
      // iState is still the state being left, and this is where PendingLineChangedState and
      // LeavePendingState return to.
      iPendingState = iState;
      setValue(QStringLiteral("CallIn"), line_key::kStatusImage);
      setValue(static_cast<int>(LineColour::Amber), line_key::kStatusColor);
      break;
    default:  // LnStateHolded, LnStateHolded2
      set_button_image(3);
      set_status(platform::TextFor(NoticeTexts(), "MWHold"), LineColour::Amber);
      break;
  }
  const bool call_state = state == LnStateConnected || state == LnStateHolded || state == LnStateHolded2;
  if (from_pending && call_state && services_.daylite != nullptr) {
    // The name is read from keys_ and not through valueForKey, which could still answer with the
    // ringing line's name because iState is Pending at this point.
    const bool daylite = services_.daylite->IsDayliteUser(keys_.value(line_key::kName1).toString());
    setValue(daylite ? 1 : 0, line_key::kIsDaylite);
  }
}

void NLine::enter_off() {
  iCallStartTime = QDateTime();
  set_button_image(1);
  // This has to come before the loop below, which empties the kName1 that the removal needs.
  if (valueForKey(line_key::kIsDaylite).toBool() && services_.daylite != nullptr)
    services_.daylite->RemoveDayliteUser(keys_.value(line_key::kName1).toString());
  for (const char* key :
       {line_key::kDial, line_key::kReferredBy, line_key::kRefUser, line_key::kRefHost, line_key::kInternal,
        line_key::kTime, line_key::kCodec, line_key::kCodecVideo, line_key::kName1, line_key::kName2, line_key::kMsg})
    setValue(QString(), QString::fromLatin1(key));
  for (const char* key :
       {line_key::kIsVideoCall, line_key::kConnectionType, line_key::kTransferLine, line_key::kTransferTargetLine,
        line_key::kShowMultimediaCall, line_key::kEnableMultimediaCall, line_key::kReferredCallId})
    setValue(0, QString::fromLatin1(key));
  // Renews the account and the idle status, but with show false, so the kInternal just emptied
  // stays empty.
  ChangeServer(0, false);
  setValue(0, line_key::kIsDaylite);
  SetConnectionType(0);
}

void NLine::enter_calling(const ServerPtr& server) {
  // The account is set before CorrectTheNumber, which takes the prefix from it.
  if (server != nullptr) iServer = server;
  if (iId == 0) return;
  CorrectTheNumber();
  set_button_image(5);
  set_status(platform::TextFor(NoticeTexts(), "MWCall"), LineColour::Amber);
  setValue(QStringLiteral("CallOut"), line_key::kStatusImage);
  setValue(0, line_key::kIsDaylite);
  setValue(server_address(), line_key::kInternal);
}

void NLine::enter_connected() {
  set_button_image(2);
  set_status(platform::TextFor(NoticeTexts(), "MWEstablish"), LineColour::Green);
  setValue(QString(), line_key::kInternal);
  // Coming back from hold or from a pending state continues the same call, so its start time and
  // running timer are kept.
  if (iState == LnStateHolded || iState == LnStatePending || iState == LnStateHolded2) return;
  iCallStartTime = now();
  iTimer.start();
  // Shows "0:00" at once instead of after the timer's first second.
  ShowTime();
}

void NLine::set_button_image(int picture) {
  if (iButton != nullptr) iButton->SetImageName(QStringLiteral("L%1S%2").arg(iId).arg(picture));
}

void NLine::store_state(int state) {
  // Worked out before iState is overwritten, since both entering and leaving Pending count.
  const bool pending_changes = iState == LnStatePending || state == LnStatePending;
  iState = state;
  emit stateChanged(state);
  if (!pending_changes) return;
  // valueForKey answers these keys from the ringing line while Pending, so what they read changes
  // although the stored values do not, and setValue would stay silent. The list is walked
  // backwards: kInternalAlign is announced first and kName1 last.
  for (auto key = kPendingKeys.crbegin(); key != kPendingKeys.crend(); ++key) emit keyChanged(*key);
}

// Adds the ringing line to the waiting ones before the change. If this line is already Pending,
// the state change is a no-op, so iPendingState keeps the state from before the first waiting
// call.
bool NLine::SetState(int state, NLine* ringing_line) {
  if (state == LnStatePending && ringing_line != nullptr) iPendingLines.prepend(ringing_line);
  return SetState(state, ServerPtr());
}

// New calls are put at the front, so the last entry is the one that has waited longest.
NLine* NLine::RingingLine() const { return iPendingLines.isEmpty() ? nullptr : iPendingLines.last(); }

// A line that was not waiting here is ignored. Only when the last waiting call is gone does this
// line return to the state it had before Pending.
void NLine::PendingLineChangedState(NLine* line) {
  if (!iPendingLines.removeOne(line)) return;
  if (iPendingLines.isEmpty() && iState == LnStatePending) SetState(iPendingState, ServerPtr());
}

bool NLine::LeavePendingState() {
  if (iState != LnStatePending) return false;
  // Emptied before the state change, so valueForKey gives the line's own texts again and later
  // reports from those calls find nothing to remove.
  iPendingLines.clear();
  return SetState(iPendingState, ServerPtr());
}

}  // namespace phone
