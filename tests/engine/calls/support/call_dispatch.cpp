// The stand-in of the SIP manager's call event dispatch.
#include "support/call_dispatch.h"

#include "engine/calls/call_handlers.h"
#include "engine/calls/codec_order.h"

namespace calls_test {

CallDispatch::CallDispatch()
    : CallDispatch(engine::default_audio_codec_order(), engine::default_video_codec_order(125)) {}

CallDispatch::CallDispatch(std::string audio_order, std::string video_order)
    : audio_order_(std::move(audio_order)), video_order_(std::move(video_order)) {}

// The condition is tested before the first step, so one that already holds returns true without
// taking an event. The deadline is looked at only between steps, so the wait can overrun `within`
// by one step and its handler.
bool CallDispatch::run_until(const std::function<bool()>& condition, std::chrono::milliseconds within) {
  auto deadline = std::chrono::steady_clock::now() + within;
  while (!condition() && std::chrono::steady_clock::now() < deadline) step();
  // Asked once more because the last step may have met the condition just as the time ran out.
  return condition();
}

// Counts from the start of this object's life, not from this call: after one event of the type has
// been handled, waiting for the next one needs `occurrences` 2.
bool CallDispatch::run_until_type(int type, std::chrono::milliseconds within, int occurrences) {
  return run_until([&] { return count(type) >= occurrences; }, within);
}

void CallDispatch::run_for(std::chrono::milliseconds window) {
  run_until([] { return false; }, window);
}

int CallDispatch::count(int type) const {
  int found = 0;
  for (const handled_event& event : handled_) found += event.type == type ? 1 : 0;
  return found;
}

// The pointer goes into handled_, so a later step that adds an event can leave it dangling; copy
// what is needed before running on.
const handled_event* CallDispatch::last(int type) const {
  for (auto event = handled_.rbegin(); event != handled_.rend(); ++event)
    if (event->type == type) return &*event;
  return nullptr;
}

int CallDispatch::dispatch(const sipua::sipua_event& event) {
  if (through_call_action_) return engine::call_action(&event);
  const char* audio = audio_order_.c_str();
  const char* video = video_order_.c_str();
  switch (event.type) {
    case sipua::SIPUA_CALL_INVITE:
      return engine::call_new(&event, audio, video);
    case sipua::SIPUA_CALL_REINVITE:
      return engine::call_modified(&event, audio, video);
    case sipua::SIPUA_CALL_PROCEEDING:
      return engine::call_proceeding(&event);
    case sipua::SIPUA_CALL_RINGING:
      return engine::call_ringing(&event, audio, video);
    case sipua::SIPUA_CALL_ANSWERED:
      return engine::call_answered(&event, audio, video);
    case sipua::SIPUA_CALL_REDIRECTED:
      return engine::call_redirected(&event);
    case sipua::SIPUA_CALL_REQUESTFAILURE:
      return engine::call_requestfailure(&event);
    case sipua::SIPUA_CALL_SERVERFAILURE:
      return engine::call_serverfailure(&event);
    case sipua::SIPUA_CALL_GLOBALFAILURE:
      return engine::call_globalfailure(&event);
    case sipua::SIPUA_CALL_ACK:
      return engine::call_ack(&event, audio, video);
    case sipua::SIPUA_CALL_CLOSED:
    // Both types end in the same handler, so a call that reports both reaches call_closed twice.
    case sipua::SIPUA_CALL_RELEASED:
      return engine::call_closed(&event);
    default:
      return kNotHandled;
  }
}

void CallDispatch::step() {
  // Without an event the step just ends, which lets run_until look at its condition and deadline
  // again.
  sipua::sipua_event* event = sipua::sipua_event_wait(0, 50);
  if (event == nullptr) return;
  if (sipua::sipua_lock() == 0) {
    sipua::sipua_default_action(event);
    sipua::sipua_automatic_refresh();
    sipua::sipua_unlock();
  }
  int result = dispatch(*event);
  int status = event->response != nullptr ? event->response->status_code : 0;
  // Kept as plain numbers because the event is freed below. It is added before `after` runs, so
  // count and last already include the event when the test's callback asks.
  handled_.push_back({event->type, event->cid, event->did, status, result});
  if (after) after(*event, result);
  sipua::sipua_event_free(event);
}

}  // namespace calls_test
