// Finished answers: what is left of a non-INVITE server transaction while Timer J runs, some hundred bytes instead of
// the whole transaction with its request and answer parsed.
#include "transaction/finished_answers.h"

#include <netinet/in.h>

#include <cstring>
#include <deque>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "core/jinfo.h"
#include "core/sipua_internal.h"
#include "transaction/transaction_keys.h"
#include "transaction/transaction_lists.h"

namespace sipua {

namespace {

// Where an answer went; large enough for either family without a whole sockaddr_storage.
union peer_address {
  sockaddr any;
  sockaddr_in v4;
  sockaddr_in6 v6;
};

struct sent_answer {
  std::string text;
  peer_address destination{};
  socklen_t destination_length = 0;
  int socket = -1;
};

struct noted_answer {
  osip_transaction_t* transaction;  // null once the transaction left before the compaction
  sent_answer answer;
};

struct finished_answer {
  sent_answer answer;
  long long expires;  // microseconds on the stack's clock
  int transaction_id;
};

struct expiry {
  long long expires;
  std::string key;
};

std::vector<noted_answer> noted GUARDED_BY(global_lock);
std::unordered_map<std::string, finished_answer> finished GUARDED_BY(global_lock);
// Oldest first: every answer lives for the same Timer J, so the ones due are always at the front.
std::deque<expiry> expiries GUARDED_BY(global_lock);
// The key the next final answer sent without a transaction is kept under; empty when none is awaited.
std::string stateless_key GUARDED_BY(global_lock);
// Timer J over UDP, 64*T1 (RFC 3261 17.2.2), for answers that have no machine to read it from.
constexpr long long kTimerJMicroseconds = 64LL * DEFAULT_T1 * 1000;

bool is_final_server_answer(const osip_transaction_t* transaction, const osip_message_t* answer) {
  return transaction != nullptr && transaction->ctx_type == NIST && transaction->nist_context != nullptr &&
         MSG_IS_RESPONSE(answer) && answer->status_code >= 200;
}

// Only a transaction that nothing else refers to any more: its answer sent, owned by no record (and, checked last,
// on the release list).
bool finished_without_owner(osip_transaction_t* transaction) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  return (transaction->state == NIST_COMPLETED || transaction->state == NIST_TERMINATED) &&
         owner_of(transaction) == nullptr;
}

void keep(std::string key, sent_answer answer, long long expires, int transaction_id)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  expiries.push_back(expiry{expires, key});
  finished.insert_or_assign(std::move(key), finished_answer{std::move(answer), expires, transaction_id});
}

void compact(noted_answer& note, long long now) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  osip_transaction_t* transaction = note.transaction;
  if (!finished_without_owner(transaction)) return;
  int timer_j = transaction->nist_context->timer_j_length;
  bool reliable = timer_j == 0 || note.answer.destination_length == 0;
  std::string key = reliable ? std::string() : key_of_transaction(transaction);
  if ((!reliable && key.empty()) || !remove_from_list(&sipua_ctx.transactions, transaction)) return;
  if (!reliable) keep(std::move(key), std::move(note.answer), now + timer_j * 1000LL, transaction->transactionid);
  free_transaction(transaction);
}

void drop_expired(long long now) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  while (!expiries.empty() && expiries.front().expires <= now) {
    auto found = finished.find(expiries.front().key);
    // A newer answer under the same key keeps its own, later expiry.
    if (found != finished.end() && found->second.expires <= now) finished.erase(found);
    expiries.pop_front();
  }
}

}  // namespace

void note_final_answer(osip_transaction_t* transaction, const osip_message_t* answer, const char* text, size_t length,
                       const sockaddr* destination, socklen_t destination_length, int socket) {
  if (destination_length > sizeof(peer_address)) return;
  bool stateless =
      transaction == nullptr && !stateless_key.empty() && MSG_IS_RESPONSE(answer) && answer->status_code >= 200;
  if (!stateless && !is_final_server_answer(transaction, answer)) return;
  sent_answer sent{.text = std::string(text, length), .destination_length = destination_length, .socket = socket};
  std::memcpy(&sent.destination, destination, destination_length);
  if (stateless) {
    keep(std::exchange(stateless_key, std::string()), std::move(sent), sipua_now_microseconds() + kTimerJMicroseconds,
         0);
    return;
  }
  // A retransmitted request before the compaction sends the same answer again: one note is enough.
  if (!noted.empty() && noted.back().transaction == transaction) {
    noted.back().answer = std::move(sent);
    return;
  }
  noted.push_back(noted_answer{transaction, std::move(sent)});
}

void keep_next_answer_under(std::string key) { stateless_key = std::move(key); }

void stop_keeping_answers() { stateless_key.clear(); }

void note_final_answer_on_stream(osip_transaction_t* transaction, const osip_message_t* answer) {
  if (!is_final_server_answer(transaction, answer)) return;
  if (!noted.empty() && noted.back().transaction == transaction) return;
  noted.push_back(noted_answer{transaction, sent_answer{}});
}

void forget_final_answer(const osip_transaction_t* transaction) {
  for (noted_answer& note : noted)
    if (note.transaction == transaction) note.transaction = nullptr;
}

void compact_finished_transactions() {
  long long now = sipua_now_microseconds();
  drop_expired(now);
  // Freeing a transaction forgets its note: the walk is over a vector that no longer changes size meanwhile.
  for (noted_answer& note : noted)
    if (note.transaction != nullptr) compact(note, now);
  noted.clear();
}

bool absorb_retransmission(osip_message_t* request) {
  if (finished.empty()) return false;
  std::string key = key_of_message(request);
  if (key.empty()) return false;
  auto found = finished.find(key);
  if (found == finished.end() || found->second.expires <= sipua_now_microseconds()) return false;
  const sent_answer& answer = found->second.answer;
  SIPUA_TRACE(trace_info, "sipua: retransmitted request answered again from its finished transaction\n");
  sendto(answer.socket, answer.text.data(), answer.text.size(), 0, &answer.destination.any, answer.destination_length);
  return true;
}

bool answered_transaction(int transaction_id) {
  long long now = sipua_now_microseconds();
  for (const auto& [key, answer] : finished)
    if (answer.transaction_id != 0 && answer.transaction_id == transaction_id && answer.expires > now) return true;
  return false;
}

size_t finished_answer_count() { return finished.size(); }

void clear_finished_answers() {
  noted.clear();
  finished.clear();
  expiries.clear();
  stateless_key.clear();
}

}  // namespace sipua
