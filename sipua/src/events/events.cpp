// Event records, their type table, the queue and the consumer's wait.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <iterator>
#include <optional>
#include <thread>

#include "actions/actions.h"
#include "core/clock.h"
#include "core/osip_alloc.h"
#include "core/sipua_internal.h"
#include "dialog/dialog.h"
#include "dialog/resend_schedule.h"

namespace sipua {

namespace {

struct event_type_info {
  const char* name;
  const char* text;
};

constexpr event_type_info kEventTypes[] = {
    {"SIPUA_REGISTRATION_NEW", ""},
    {"SIPUA_REGISTRATION_SUCCESS", "User is successfully registred!"},
    {"SIPUA_REGISTRATION_FAILURE", "Registration failed!"},
    {"SIPUA_REGISTRATION_REFRESHED", ""},
    {"SIPUA_REGISTRATION_TERMINATED", ""},
    {"SIPUA_CALL_INVITE", "New call received!"},
    {"SIPUA_CALL_REINVITE", "INVITE within call received!"},
    {"SIPUA_CALL_NOANSWER", "No answer for this Call!"},
    {"SIPUA_CALL_PROCEEDING", "Call is being processed!"},
    {"SIPUA_CALL_RINGING", "Remote phone is ringing!"},
    {"SIPUA_CALL_ANSWERED", "Remote phone has answered!"},
    {"SIPUA_CALL_REDIRECTED", "Call is redirected!"},
    {"SIPUA_CALL_REQUESTFAILURE", "4xx received for Call!"},
    {"SIPUA_CALL_SERVERFAILURE", "5xx received for Call!"},
    {"SIPUA_CALL_GLOBALFAILURE", "6xx received for Call!"},
    {"SIPUA_CALL_ACK", "ACK received!"},
    {"SIPUA_CALL_CANCELLED", "Call has been cancelled!"},
    {"SIPUA_CALL_TIMEOUT", "Timeout. Gave up!"},
    {"SIPUA_CALL_MESSAGE_NEW", "New request received!"},
    {"SIPUA_CALL_MESSAGE_PROCEEDING", "request is being processed!"},
    {"SIPUA_CALL_MESSAGE_ANSWERED", "2xx received for request!"},
    {"SIPUA_CALL_MESSAGE_REDIRECTED", "3xx received for request!"},
    {"SIPUA_CALL_MESSAGE_REQUESTFAILURE", "4xx received for request!"},
    {"SIPUA_CALL_MESSAGE_SERVERFAILURE", "5xx received for request!"},
    {"SIPUA_CALL_MESSAGE_GLOBALFAILURE", "5xx received for request!"},
    {"SIPUA_CALL_CLOSED", "Bye Received!"},
    {"SIPUA_CALL_RELEASED", "Call Context is released!"},
    {"SIPUA_MESSAGE_NEW", "New request outside call received!"},
    {"SIPUA_MESSAGE_PROCEEDING", "request outside call is being processed!"},
    {"SIPUA_MESSAGE_ANSWERED", "2xx received for request outside call!"},
    {"SIPUA_MESSAGE_REDIRECTED", "3xx received for request outside call!"},
    {"SIPUA_MESSAGE_REQUESTFAILURE", "4xx received for request outside call!"},
    {"SIPUA_MESSAGE_SERVERFAILURE", "5xx received for request outside call!"},
    {"SIPUA_MESSAGE_GLOBALFAILURE", "5xx received for request outside call!"},
    {"SIPUA_SUBSCRIPTION_UPDATE", ""},
    {"SIPUA_SUBSCRIPTION_CLOSED", ""},
    {"SIPUA_SUBSCRIPTION_NOANSWER", "No answer for this SUBSCRIBE!"},
    {"SIPUA_SUBSCRIPTION_PROCEEDING", "SUBSCRIBE is being processed!"},
    {"SIPUA_SUBSCRIPTION_ANSWERED", "2xx received for SUBSCRIBE!"},
    {"SIPUA_SUBSCRIPTION_REDIRECTED", "3xx received for SUBSCRIBE!"},
    {"SIPUA_SUBSCRIPTION_REQUESTFAILURE", "4xx received for SUBSCRIBE!"},
    {"SIPUA_SUBSCRIPTION_SERVERFAILURE", "5xx received for SUBSCRIBE!"},
    {"SIPUA_SUBSCRIPTION_GLOBALFAILURE", "5xx received for SUBSCRIBE!"},
    {"SIPUA_SUBSCRIPTION_NOTIFY", "NOTIFY request for subscription!"},
    {"SIPUA_SUBSCRIPTION_RELEASED", "Subscription has terminate!"},
    {"SIPUA_IN_SUBSCRIPTION_NEW", "New incoming SUBSCRIBE!"},
    {"SIPUA_IN_SUBSCRIPTION_RELEASED", "Incoming Subscription has terminate!"},
    {"SIPUA_NOTIFICATION_NOANSWER", ""},
    {"SIPUA_NOTIFICATION_PROCEEDING", ""},
    {"SIPUA_NOTIFICATION_ANSWERED", ""},
    {"SIPUA_NOTIFICATION_REDIRECTED", ""},
    {"SIPUA_NOTIFICATION_REQUESTFAILURE", ""},
    {"SIPUA_NOTIFICATION_SERVERFAILURE", ""},
    {"SIPUA_NOTIFICATION_GLOBALFAILURE", ""},
    {"SIPUA_PUBLISH_ANSWERED", ""},
};
static_assert(std::size(kEventTypes) == SIPUA_EVENT_COUNT);

bool known_type(int type) { return type >= 0 && type < SIPUA_EVENT_COUNT; }

osip_message_t* clone_or_trace(osip_message_t* message, const char* failure_trace) {
  if (message == nullptr) return nullptr;
  message_ptr copy;
  if (clone_message(message, &copy) != 0) {
    SIPUA_TRACE(trace_error, failure_trace);
    return nullptr;
  }
  return copy.release();
}

bool event_pipe_readable(int timeout_ms) {
  pollfd waiting{jpipe_get_read_descr(sipua_ctx.fixed.event_pipe), POLLIN, 0};
  return poll(&waiting, 1, timeout_ms) > 0 && (waiting.revents & POLLIN) != 0;
}

// A kept answer due at the next pass is looked at again after this, so such an entry cannot spin the wait.
constexpr int kShortestResendWaitMs = 100;

// Resends the kept 2xx answers that are due: the milliseconds until the next falls due, -1 when none is kept.
int resend_due_answers() {
  if (!sipua_dialogs_may_keep_200ok() || sipua_lock() != 0) return -1;
  sipua_retransmit_lost200ok();
  std::optional<time_t> next = earliest_resend();
  sipua_unlock();
  if (!next) return -1;
  // An entry is taken once the clock has passed its second.
  long long left_ms = ((*next + 1) * 1000000LL - sipua_now_microseconds() + 999) / 1000;
  return static_cast<int>(std::max<long long>(left_ms, kShortestResendWaitMs));
}

// The shorter of two waits in milliseconds, where -1 is no bound.
int shorter_wait(int first, int second) {
  if (first < 0) return second;
  if (second < 0) return first;
  return std::min(first, second);
}

// Consumers inside sipua_event_wait, which sipua_quit waits out before it frees the queue and the pipe.
std::atomic<int> consumers_inside{0};

class consumer_visit {
 public:
  consumer_visit() { ++consumers_inside; }
  ~consumer_visit() { --consumers_inside; }
  consumer_visit(const consumer_visit&) = delete;
  consumer_visit& operator=(const consumer_visit&) = delete;
};

constexpr auto kConsumerPoll = std::chrono::milliseconds(1);
// What a wait without bound waits on a stack that is stopping or gone.
constexpr auto kStoppedPause = std::chrono::seconds(1);

sipua_event* take_queued() { return static_cast<sipua_event*>(osip_fifo_tryget(sipua_ctx.fixed.events)); }

// The wait of a running stack; the caller is counted in consumers_inside.
sipua_event* wait_on_running_stack(int timeout_ms) {
  if (sipua_event* event = take_queued()) return event;
  if (event_pipe_readable(0)) jpipe_drain(sipua_ctx.fixed.event_pipe);
  // An event queued after the first look lost its wake-up byte to the drain.
  if (sipua_event* event = take_queued()) return event;
  const int resend_wait_ms = resend_due_answers();
  if (timeout_ms == 0 || stack_stop_state() != 0) return nullptr;
  if (!event_pipe_readable(shorter_wait(timeout_ms, resend_wait_ms))) return nullptr;
  if (stack_stop_state() != 0) return nullptr;
  jpipe_drain(sipua_ctx.fixed.event_pipe);
  return take_queued();
}

}  // namespace

const char* sipua_event_text(int type) { return known_type(type) ? kEventTypes[type].text : ""; }

const char* sipua_event_name(int type) { return known_type(type) ? kEventTypes[type].name : ""; }

int sipua_event_init(sipua_event** out, int type) {
  *out = osip_new<sipua_event>();
  if (*out == nullptr) return SIPUA_NOMEM;
  (*out)->type = type;
  copy_text((*out)->textinfo, sipua_event_text(type));
  return SIPUA_OK;
}

int _sipua_event_fill_messages(sipua_event* event, osip_transaction_t* transaction) {
  if (transaction == nullptr) return SIPUA_OK;
  event->request = clone_or_trace(transaction->orig_request, "failed to clone request for event\n");
  event->response = clone_or_trace(transaction->last_response, "failed to clone response for event\n");
  event->ack = clone_or_trace(transaction->ack, "failed to clone ACK for event\n");
  return SIPUA_OK;
}

sipua_event* sipua_event_init_for_message(int type, osip_transaction_t* transaction) {
  sipua_event* event = nullptr;
  if (sipua_event_init(&event, type) != 0) return nullptr;
  if (transaction != nullptr) event->tid = transaction->transactionid;
  _sipua_event_fill_messages(event, transaction);
  return event;
}

int report_event(sipua_event* event) { return event != nullptr ? sipua_event_add(event) : 0; }

int sipua_event_add(sipua_event* event) {
  int result = osip_fifo_add(sipua_ctx.fixed.events, event);
  // A full queue (or no memory for its node) refuses the event, which is then lost but not leaked.
  if (result != 0) sipua_event_free(event);
  osip_cond_signal(sipua_ctx.fixed.cond);
  __sipua_wakeup_event();
  return result;
}

sipua_event* sipua_event_wait(int seconds, int milliseconds) {
  const int timeout_ms = seconds < 0 ? -1 : seconds * 1000 + milliseconds;
  {
    consumer_visit visit;
    if (stack_stop_state() == 0 && sipua_ctx.fixed.events != nullptr) return wait_on_running_stack(timeout_ms);
  }
  // A stack that is stopping or gone has nothing to give: waiting out the time keeps a consumer's loop from spinning.
  if (timeout_ms != 0)
    std::this_thread::sleep_for(timeout_ms > 0 ? std::chrono::milliseconds(timeout_ms) : kStoppedPause);
  return nullptr;
}

void wait_for_consumers() {
  while (consumers_inside > 0) std::this_thread::sleep_for(kConsumerPoll);
}

void sipua_event_free(sipua_event* event) {
  if (event == nullptr) return;
  if (event->request != nullptr) osip_message_free(event->request);
  if (event->response != nullptr) osip_message_free(event->response);
  if (event->ack != nullptr) osip_message_free(event->ack);
  osip_free(event);
}

sipua_event* sipua_event_get() {
  char discarded[kDrainBytes];
  jpipe_read(sipua_ctx.fixed.event_pipe, discarded, sizeof discarded);
  return static_cast<sipua_event*>(osip_fifo_get(sipua_ctx.fixed.events));
}

int sipua_event_geteventsocket() { return jpipe_get_read_descr(sipua_ctx.fixed.event_pipe); }

}  // namespace sipua
