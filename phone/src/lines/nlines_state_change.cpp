// NLines: a line's state change as the calls drive it, with its history rows and the calls waiting on lines.
#include "phone/line_keys.h"
#include "phone/ncalls.h"
#include "phone/nlines.h"

namespace phone {

namespace {

bool answered(int state) { return state == LnStateConnected || state == LnStateHolded || state == LnStateHolded2; }

}  // namespace

void NLines::SetLineIsRinging(NLine& ringing) {
  const QList<int> chosen = SelectedLines();
  NLine* reference = chosen.isEmpty() ? line0_ : line(chosen.first());
  if (!reference->IsBusy() && reference != line0_) {
    set_selection({});
    reference = line0_;
  }
  // A selected line in LnStateCalling is not made pending; the window alone is told. The ringing
  // call comes up again through FindRingingLine when SetState moves the calling line to Connected.
  if (reference->State() == LnStateCalling && reference != line0_) {
    if (services_.window != nullptr) services_.window->IncommingCallNoticication();
    return;
  }
  reference->SetState(LnStatePending, &ringing);
  if (services_.window != nullptr) services_.window->IncommingCallNoticication();
}

void NLines::FindRingingLine() {
  for (int slot = 1; slot < 6; ++slot) {
    if (line(slot)->State() != LnStateRinging) continue;
    SetLineIsRinging(*line(slot));
    return;
  }
}

// An answered row stays on the line as its last call, because SetState needs it at the end of the
// call to write the duration. A missed one is let go at once.
void NLines::file_ringing_call(int state, NLine& line) {
  const RowPtr row = line.LastTempCall();
  if (row == nullptr) return;
  const bool was_answered = answered(state);
  if (iCalls != nullptr) iCalls->AddCall(row, was_answered ? NCalls::Answered : NCalls::Missed);
  if (!was_answered) line.SetTempLastCall(nullptr);
}

bool NLines::SetState(int state, const ServerPtr& server, NLine& line) {
  if (state == LnStateRinging) SetLineIsRinging(line);
  // The table has no way from Pending to Off: a pending line whose own call closes first returns to its call, and
  // the calls that waited on it ring again once it is off.
  const bool closes_pending = state == LnStateOff && line.Id() > 0 && line.State() == LnStatePending;
  if (closes_pending) line.LeavePendingState();
  // Read after LeavePendingState, so the tests below see the state the line went back to and not
  // Pending. An answered call that closes under a pending line thus still gets its duration.
  const int old = line.State();
  if (old == LnStateRinging && state != LnStateRinging) {
    for (const char* key : {"status1", "status2", line_key::kStatusImage})
      set_conference_value(QString::fromLatin1(key), {});
    file_ringing_call(state, line);
    for (const auto& each : lineArray_) each->PendingLineChangedState(&line);
    const bool up = state == LnStateConnected || state == LnStateHolded2;
    if (up && &line != line0_ && (line.Button() == nullptr || !line.Button()->IsPressed())) SelectLine(line);
  }
  const bool end_of_call = state == LnStateOff;
  if (answered(old) && end_of_call) {
    if (services_.manager != nullptr) services_.manager->RemoveLocalServers();
    if (iCalls != nullptr) iCalls->SetDuration(line.LastTempCall(), line.text(line_key::kTime));
    line.SetTempLastCall(nullptr);
  }
  if (!line.SetState(state, server)) return false;
  if (end_of_call && line.Id() > 0 && line.Button() != nullptr && line.Button()->IsPressed()) SelectLine(line);
  if (closes_pending) FindRingingLine();
  if (old != LnStateRinging && old != LnStateCalling) return true;
  if (state == LnStateConnected || state == LnStateHolded2) {
    FindRingingLine();
    return true;
  }
  if (services_.manager != nullptr) services_.manager->RemoveLocalServers();
  if (!end_of_call) FindRingingLine();
  return true;
}

}  // namespace phone
