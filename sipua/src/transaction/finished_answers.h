// Finished non-INVITE server transactions kept small for Timer J (RFC 3261 17.2.2).
//
// Once such a transaction has sent its final answer over UDP, all its machine still does for 64*T1 is to send that
// answer again for each retransmitted request. The stack keeps only the transaction's key and the answer's wire
// text with its destination, and frees the libosip2 transaction and its messages at once.
//
// Lock: held; the worker thread, which alone runs machines and reads datagrams.
#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <string>

#include "core/lock.h"
#include "core/osip.h"

namespace sipua {

// The UDP transport calls it with each answer it sends (transaction null without one): a final answer of a non-INVITE
// server transaction is noted (text copied) for the next compaction.
void note_final_answer(osip_transaction_t* transaction, const osip_message_t* answer, const char* text, size_t length,
                       const sockaddr* destination, socklen_t destination_length, int socket)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// A request answered without a transaction (RFC 3261 8.2.7): the next final answer the UDP transport notes with a
// null transaction is kept under the key as a finished answer, with Timer J's 64*T1. stop_keeping_answers forgets the
// key when no such answer was sent (a stream transport keeps nothing: its Timer J is 0).
void keep_next_answer_under(std::string key) EXCLUSIVE_LOCKS_REQUIRED(global_lock);
void stop_keeping_answers() EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// The stream transports call it with each answer they send: over a reliable transport Timer J is 0 (RFC 3261
// 17.2.2) and a finished transaction is only noted, to be freed by the next compaction with nothing kept.
void note_final_answer_on_stream(osip_transaction_t* transaction, const osip_message_t* answer)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// The transaction leaves the transaction layer: a note of it is dropped.
void forget_final_answer(const osip_transaction_t* transaction) EXCLUSIVE_LOCKS_REQUIRED(global_lock);

// After the machine passes: each noted transaction that finished on the release list, owned by no record, is freed,
// and becomes a finished answer when it waits for Timer J; finished answers whose Timer J has run out are dropped.
void compact_finished_transactions() EXCLUSIVE_LOCKS_REQUIRED(global_lock);

// True when the request retransmits the request of a finished answer: the answer was sent again and the request
// needs nothing more.
bool absorb_retransmission(osip_message_t* request) EXCLUSIVE_LOCKS_REQUIRED(global_lock);

// True when the transaction of the id was answered and is held as a finished answer (a walk over them all, for the
// application's answer to a request answered before); never for an answer sent without a transaction.
bool answered_transaction(int transaction_id) EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// The finished answers held, each of which still counts as a live transaction.
size_t finished_answer_count() EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// Drops them all and every note (sipua_quit).
void clear_finished_answers() EXCLUSIVE_LOCKS_REQUIRED(global_lock);

}  // namespace sipua
