/*
 * Runs the SIP stack as a benchmark peer that answers requests with 200. The constructor starts
 * and configures the stack, listens on a loopback port and then starts one consumer thread, which
 * waits for events and passes each to the chosen answer function under the stack's lock. The free
 * functions at the end are such answer functions: each returns at once on events of other types,
 * so an unsuitable event is dropped without a reply.
 */
#include "stack_responder.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "core/sipua_internal.h"
#include "response/response_builders.h"

namespace bench {
namespace {

// Short, so that the thread notices the end of the run soon.
constexpr int kEventWaitMs = 100;
constexpr int kLiveTransactions = 10000000;

constexpr const char* kAnswerSdp =
    "v=0\r\no=bench 1 1 IN IP4 127.0.0.1\r\ns=bench\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
    "m=audio 40000 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\na=sendrecv\r\n";

void throw_if_failed(int result, const std::string& what) {
  if (result < 0) throw std::runtime_error(what + " failed: " + std::to_string(result));
}

// Reads the port under the stack's lock; 0 means that the lock could not be taken.
int listening_port() {
  if (sipua::sipua_lock() != 0) return 0;
  const int port = sipua::sipua_get_sip_port();
  sipua::sipua_unlock();
  return port;
}

}  // namespace

StackResponder::StackResponder(EventAnswer answer, const sipua::sipua_options_rule& options_rule, int protocol)
    : answer_(std::move(answer)) {
  throw_if_failed(sipua::sipua_init(), "sipua_init");
  // baresip refuses nothing under load: the bound on live transactions is lifted so that both do the same work.
  const int live_transactions = kLiveTransactions;
  sipua::sipua_set_option(sipua::SIPUA_OPT_LIVE_TRANSACTIONS, &live_transactions);
  sipua::sipua_set_option(sipua::SIPUA_OPT_OPTIONS_ANSWER, &options_rule);
  const int listened = sipua::sipua_listen_addr(protocol, "127.0.0.1", 0, AF_INET, 0);
  // The destructor does not run when a constructor throws, so the stack is shut down here first.
  // The result is negative in this branch, so throw_if_failed always throws.
  if (listened < 0) {
    sipua::sipua_quit();
    throw_if_failed(listened, "sipua_listen_addr");
  }
  port_ = static_cast<uint16_t>(listening_port());
  // Started last, because the thread uses answer_ and the running stack at once.
  consumer_ = std::thread(&StackResponder::answer_events, this);
}

// The join comes before sipua_quit, so the consumer never calls into a stack that is shut down. An
// idle consumer sees the flag after at most one wait of 100 ms.
StackResponder::~StackResponder() {
  stopping_ = true;
  consumer_.join();
  sipua::sipua_quit();
}

void StackResponder::answer_events() {
  while (!stopping_) {
    sipua::sipua_event* event = sipua::sipua_event_wait(0, kEventWaitMs);
    if (event == nullptr) continue;
    // If the lock fails, the event goes unanswered but is still freed below.
    if (sipua::sipua_lock() == 0) {
      answer_(*event);
      sipua::sipua_unlock();
    }
    sipua::sipua_event_free(event);
  }
}

// Builds the 200 and hands it to the request's server transaction, whose machine sends it.
void answer_options(const sipua::sipua_event& event) {
  if (event.type != sipua::SIPUA_MESSAGE_NEW || event.request == nullptr || !MSG_IS_OPTIONS(event.request)) return;
  osip_transaction_t* transaction = nullptr;
  osip_message_t* answer = nullptr;
  // The order matters: transaction is dereferenced only once the lookup has succeeded.
  if (sipua::sipua_transaction_find(event.tid, &transaction) == 0 &&
      sipua::_sipua_build_response_default(&answer, nullptr, 200, transaction->orig_request) == 0) {
    osip_message_set_content_length(answer, "0");
    sipua::queue_answer(transaction, answer);
  }
}

int options_status(void* /*context*/) { return 200; }

void answer_calls(const sipua::sipua_event& event) {
  if (event.type != sipua::SIPUA_CALL_INVITE) return;
  osip_message_t* answer = nullptr;
  if (sipua::sipua_call_build_answer(event.tid, 200, &answer) != 0) return;
  osip_message_set_body(answer, kAnswerSdp, std::strlen(kAnswerSdp));
  osip_message_set_content_type(answer, "application/sdp");
  sipua::sipua_call_send_answer(event.tid, 200, answer);
}

void answer_messages(const sipua::sipua_event& event) {
  if (event.type != sipua::SIPUA_MESSAGE_NEW || event.request == nullptr || !MSG_IS_MESSAGE(event.request)) return;
  sipua::sipua_message_send_answer(event.tid, 200, nullptr);
}

// The 200 must go out before the NOTIFY. The answer is addressed by the transaction (tid), the
// NOTIFY by the dialog (did).
void answer_subscriptions(const sipua::sipua_event& event) {
  if (event.type != sipua::SIPUA_IN_SUBSCRIPTION_NEW) return;
  osip_message_t* answer = nullptr;
  if (sipua::sipua_insubscription_build_answer(event.tid, 200, &answer) != 0 ||
      sipua::sipua_insubscription_send_answer(event.tid, 200, answer) != 0)
    return;
  osip_message_t* notify = nullptr;
  if (sipua::sipua_insubscription_build_notify(event.did, sipua::SIPUA_SS_TERMINATED, sipua::SIPUA_SS_REASON_TIMEOUT,
                                               &notify) != 0)
    return;
  osip_message_set_header(notify, "Event", "presence");
  osip_message_set_body(notify, kClosedPresence, std::strlen(kClosedPresence));
  osip_message_set_content_type(notify, "application/pidf+xml");
  sipua::sipua_insubscription_send_request(event.did, notify);
}

}  // namespace bench
