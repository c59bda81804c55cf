// OPTIONS answered by the application's rule: a full transaction would be some 15 KB made, filled and freed again
// per request, for an answer sent at once.
#include "incoming/options_by_rule.h"

#include <strings.h>

#include <string>

#include "core/sipua_internal.h"
#include "incoming/dispatch.h"
#include "response/response_builders.h"
#include "transaction/finished_answers.h"
#include "transaction/transaction_keys.h"

namespace sipua {

namespace {

// DTLS keeps no finished answers: its requests keep their transactions.
bool over_udp_or_stream(osip_message_t* request) {
  auto* via = static_cast<const osip_via_t*>(osip_list_get(&request->vias, 0));
  if (via == nullptr || via->protocol == nullptr) return false;
  return strcasecmp(via->protocol, "UDP") == 0 || strcasecmp(via->protocol, "TCP") == 0 ||
         strcasecmp(via->protocol, "TLS") == 0;
}

}  // namespace

bool answerable_without_transaction(osip_message_t* request) {
  return MSG_IS_OPTIONS(request) && over_udp_or_stream(request) && !key_of_message(request).empty();
}

int options_rule_status() {
  const sipua_options_rule& rule = sipua_ctx.options_rule;
  if (rule.status == nullptr) return 0;
  int status = rule.status(rule.context);
  return status >= 200 && status <= 699 ? status : 0;
}

bool answer_options_without_transaction(osip_event_t* event, int socket) {
  osip_message_t* request = event->sip;
  if (!MSG_IS_OPTIONS(request) || !over_udp_or_stream(request)) return false;
  std::string key = key_of_message(request);
  if (key.empty()) return false;
  int status = options_rule_status();
  if (status == 0) return false;
  osip_message_t* answer = nullptr;
  // The request goes with its event once answered: its headers move into the answer. Without memory for the answer
  // it is dropped, as a datagram without memory to read it would be; the peer sends it again.
  int built = build_answer_taking_headers(&answer, status, request);
  if (built != 0) {
    free_event(event);
    return true;
  }
  message_ptr owned(answer);
  osip_message_set_content_length(answer, "0");
  keep_next_answer_under(std::move(key));
  send_message(nullptr, answer, nullptr, 0, socket);
  stop_keeping_answers();
  free_event(event);
  return true;
}

}  // namespace sipua
