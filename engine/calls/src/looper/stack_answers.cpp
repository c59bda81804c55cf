// The answers built and sent under the stack's lock, shared by the SIP event thread and the call event dispatcher.
#include "looper/stack_answers.h"

#include <algorithm>
#include <iterator>

#include "engine/calls/calls.h"
#include "looper/stack_lock.h"

namespace engine {
namespace {

// The caller holds the lock.
bool send_message_answer(int tid, int status) {
  osip_message_t* answer = nullptr;
  if (sipua::sipua_message_build_answer(tid, status, &answer) != 0) return false;
  return sipua::sipua_message_send_answer(tid, status, answer) == 0;
}

// The caller holds the lock.
bool send_call_answer(int tid, int status) {
  osip_message_t* answer = nullptr;
  if (sipua::sipua_call_build_answer(tid, status, &answer) != 0) return false;
  return sipua::sipua_call_send_answer(tid, status, answer) == 0;
}

bool all_calls_in_use() {
  return std::all_of(std::begin(calls), std::end(calls), [](const call& record) { return record.in_use != 0; });
}

}  // namespace

bool locked_message_answer(int tid, int status) {
  bool sent = false;
  with_stack_lock([&] { sent = send_message_answer(tid, status); });
  return sent;
}

bool locked_call_answer(int tid, int status) {
  bool sent = false;
  with_stack_lock([&] { sent = send_call_answer(tid, status); });
  return sent;
}

void answer_options_outside_dialog(int tid) {
  with_stack_lock([&] { sipua::sipua_options_send_answer(tid, all_calls_in_use() ? 486 : 200, nullptr); });
}

void answer_options_in_dialog(int tid, int cid) {
  if (cid == 0)
    with_stack_lock([&] { sipua::sipua_options_send_answer(tid, 400, nullptr); });
  else
    locked_call_answer(tid, 200);
}

}  // namespace engine
