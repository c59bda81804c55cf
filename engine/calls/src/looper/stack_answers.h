// Answers the engine sends to requests it does not hand to a call handler, each built and sent in one holding of the
// stack's lock.
//
// Locks: the caller must not hold the stack's lock; each operation takes it. The answers are the stack's once sent.
#pragma once

namespace engine {

// Built and sent by the message answer operations (requests outside dialogs): true when sent.
bool locked_message_answer(int tid, int status);
// Built and sent by the call answer operations (requests inside a call's dialog): true when sent.
bool locked_call_answer(int tid, int status);

// An OPTIONS outside dialogs: 486 while all records of the call table are in use, else 200.
void answer_options_outside_dialog(int tid);
// An OPTIONS inside a call's dialog: 400 when the event has no call id, else 200.
void answer_options_in_dialog(int tid, int cid);

}  // namespace engine
