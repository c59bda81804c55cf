// NSIPCallEvents: the transfer machine of the attended transfer (the modes in the call records) and call forwarding.
#include <osipparser2/osip_parser.h>

#include <QPointer>
#include <QTimer>

#include "calls/replaces_refer_to.h"
#include "engine/calls/call_handlers.h"
#include "engine/calls/calls.h"
#include "engine/calls/sound_control.h"
#include "phone/line_keys.h"
#include "phone/nlines.h"
#include "phone/nsip.h"
#include "phone/nsip_call_events.h"
#include "phone/nsip_commands.h"

namespace phone {

namespace {

// The transferred call stays in mode 1 while the consultation call moves from 2 (record reserved)
// to 3 (call up) to 4 (REFER sent). TransferCall sets the first two, transfer_step the others.
enum TransferMode { kNoTransfer = 0, kTransferred = 1, kReserved = 2, kConsultationUp = 3, kReferSent = 4 };
constexpr int kFindByMode = 8;

bool is_notify(const osip_message_t* request) {
  return request != nullptr && request->sip_method != nullptr && qstrcmp(request->sip_method, "NOTIFY") == 0;
}

// The call's media stops now, before its BYE, so that nothing more is heard of it.
void stop_media(call& record) {
  engine::os_sound_close(&record);
  record.media_running = -1;
}

// The consultation dialog's ids, copied under the stack's lock; false when it has none.
bool dialog_ids_of(const call& record, sipua::sipua_dialog_ids& ids) {
  // Without the lock the transfer still goes on: the Refer-To is then built without Replaces.
  if (sipua::sipua_lock() != 0) return false;
  const bool found = sipua::sipua_call_dialog_ids(record.did, &ids) == 0;
  sipua::sipua_unlock();
  return found;
}

}  // namespace

// Sorts what happens to a call in a transfer: a null event is the user's second press, a NOTIFY
// reports on our REFER, a closed call ends the transfer, and anything else moves it one step.
// False for a line whose call is in no transfer.
bool NSIPCallEvents::CallTransferManagement(const sipua::sipua_event* event, NLine& line) {
  if (line.callId() <= 0) return false;
  call* record = engine::call_locate_call_by_cid(line.callId());
  if (record == nullptr || record->ext_mode == kNoTransfer) return false;
  const int mode = record->ext_mode;
  if (event == nullptr) {
    if (mode != kConsultationUp) return false;
    // The answer to this hold sends the REFER.
    NSIPCommands::HoldLine(&line);
    return true;
  }
  if (is_notify(event->request)) return transfer_notified(line, *record, mode);
  if (event->type != sipua::SIPUA_CALL_CLOSED) return transfer_step(*event, mode);
  engine::call_clear_ext_mode(-1);
  actions_.HangUpLine(line);
  // Looked up afresh, since hanging up may have removed the record already.
  if (call* left = engine::call_locate_call_by_cid(line.callId()); left != nullptr) engine::call_remove(left);
  return true;
}

// Only a NOTIFY on the transferred call finishes the transfer: that call is ended first, then the
// consultation call found by its mode 4.
bool NSIPCallEvents::transfer_notified(NLine& line, call& record, int mode) {
  if (mode != kTransferred) return true;
  stop_media(record);
  // Must precede HangUpLine, which clears modes with -1 for a call still in one; the consultation
  // call has to keep mode 4 for the search below.
  engine::call_clear_ext_mode(record.cid);
  actions_.HangUpLine(line);
  if (call* left = engine::call_locate_call_by_cid(line.callId()); left != nullptr) engine::call_remove(left);
  set_state(LnStateOff, nullptr, line);
  call* consultation = engine::call_find_call(kFindByMode, kReferSent);
  if (consultation == nullptr) return false;
  if (NLine* consulted = line_for(consultation->cid); consulted != nullptr) {
    engine::call_clear_ext_mode(consultation->cid);
    stop_media(*consultation);
    actions_.HangUpLine(*consulted);
    set_state(LnStateOff, nullptr, *consulted);
  }
  if (lines_.NumberOfCalls() <= 1) emit manager_.CallStateChangeNotification(false);
  // HangUpLine may have freed the record already, so in_use is tested before it is removed.
  if (consultation->in_use != 0) engine::call_remove(consultation);
  return true;
}

// Mode 2 becomes 3 on the consultation call's first event. After the second press has put that
// call on hold, the next event arrives in mode 3 and sends the REFER.
bool NSIPCallEvents::transfer_step(const sipua::sipua_event& event, int mode) {
  if (mode == kReserved) {
    engine::call_set_ext_mode(event.cid, kConsultationUp);
    return true;
  }
  if (mode != kConsultationUp) return true;
  call* transferee = engine::call_find_call(kFindByMode, kTransferred);
  call* consultation = engine::call_find_call(kFindByMode, kConsultationUp);
  if (transferee == nullptr) return true;
  // Comes after both searches: once in mode 4, the consultation call would no longer be found as
  // mode 3.
  engine::call_set_ext_mode(event.cid, kReferSent);
  sipua::sipua_dialog_ids ids;
  const bool known = consultation != nullptr && dialog_ids_of(*consultation, ids);
  const QString refer_to = replaces_refer_to(event.request, known ? &ids : nullptr);
  // The REFER goes to the transferred call, while its Refer-To names the consultation call's
  // target.
  engine::call_refer(transferee, refer_to.toUtf8().constData());
  return true;
}

// Starts a transfer as the button would, then moves the forward target into the current line's
// dial field for the window to dial after a delay. The target is cleared with or without a current
// line, so it is not used a second time.
void NSIPCallEvents::forward_call(NLine& line) {
  actions_.TransferCall(line);
  line.setValue(true, line_key::kTransferLine);
  if (NLine* current = lines_.CurrentLine(); current != nullptr) {
    current->setValue(line.pCallForward(), line_key::kDial);
    line.setPCallForward(QString());
    set_state(LnStateDialing, nullptr, *current);
  } else {
    line.setPCallForward(QString());
  }
  QTimer::singleShot(kForwardDelayMs, this, [this] {
    if (seams_.window != nullptr) seams_.window->CallTransfer();
  });
}

}  // namespace phone
