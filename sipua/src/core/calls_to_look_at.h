// The calls whose transactions' machines ran since the call pass last looked at them. Between its walks over every
// call, the call pass looks only at these: a call changes what the pass releases when a machine runs, or when its
// time comes, and the whole walk is left to the time.
//
// Lock: held. The list owns no call: a call being freed is taken out (forget_call_look), also during a pass.
#pragma once

#include <vector>

#include "core/lock.h"

namespace sipua {

struct sipua_call;

// The next call pass looks at the call; once however often it is asked.
void look_at_call_soon(sipua_call* call) EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// The call is being freed.
void forget_call_look(const sipua_call* call) EXCLUSIVE_LOCKS_REQUIRED(global_lock);

// The calls to look at now, in the order they were asked for; a call freed before end_call_looks becomes null in
// it. The list is cleared for the next pass: a call asked for meanwhile waits for it.
const std::vector<sipua_call*>& begin_call_looks() EXCLUSIVE_LOCKS_REQUIRED(global_lock);
void end_call_looks() EXCLUSIVE_LOCKS_REQUIRED(global_lock);

// A walk over every call looks at them all: nothing is left to look at.
void drop_call_looks() EXCLUSIVE_LOCKS_REQUIRED(global_lock);

}  // namespace sipua
