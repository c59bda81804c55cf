// The call dialogs keeping a 2xx to resend until its ACK (RFC 3261 13.3.1.4), by the time of their next look, so that
// the resend pass looks only at those due instead of walking every call.
//
// Lock: held, for every function here. The schedule owns nothing: the calls own their dialog records and the kept
// 2xx; a record leaves the schedule when its 2xx is forgotten (sipua_dialog_forget_200ok, also when it is freed).
#pragma once

#include <ctime>
#include <optional>
#include <vector>

#include "core/lock.h"

namespace sipua {

struct sipua_call;
struct sipua_dialog;

struct scheduled_resend {
  sipua_call* call;
  sipua_dialog* dialog;
};

// Due at the next pass whatever its time: a step that must not wait for the clock.
constexpr time_t kResendAtNextPass = 0;

// Looks at the call's dialog at the next pass after `due` (stack clock); replaces an earlier entry of the dialog.
void schedule_resend(sipua_call* call, sipua_dialog* dialog, time_t due) EXCLUSIVE_LOCKS_REQUIRED(global_lock);
void unschedule_resend(const sipua_dialog* dialog) EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// Takes out every entry due before `now`, earliest first.
std::vector<scheduled_resend> take_due_resends(time_t now) EXCLUSIVE_LOCKS_REQUIRED(global_lock);
bool resends_scheduled() EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// The due time of the earliest entry (kResendAtNextPass for one due at the next pass); none when nothing is scheduled.
std::optional<time_t> earliest_resend() EXCLUSIVE_LOCKS_REQUIRED(global_lock);

}  // namespace sipua
