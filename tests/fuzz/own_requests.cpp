// The own requests of each fuzz input, made as the call, registration and MESSAGE code of the stack makes them.
#include "own_requests.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "call/call.h"
#include "core/id_pass.h"
#include "core/jinfo.h"
#include "core/linked_records.h"
#include "core/sipua_internal.h"
#include "register/registration.h"
#include "transaction/release_list.h"
#include "transport/transport.h"

namespace fuzz {

namespace {

using namespace sipua;

// Gives the stack live client transactions for fuzzed answers to meet, all sending to one unread
// loopback socket. The transport must be open first, because the request texts carry both this
// port and tl_udp.port. Each request is then queued in its own transaction, held by a call, a
// registration or the general transaction list. The faked 180 reaches the call by repeating the
// INVITE's identifiers, and the final release empties the lists. Zero here means that the sink is
// not open yet.
int sink_port = 0;

// A socket on 127.0.0.1 that only takes datagrams; the kernel drops them once its buffer is full.
void open_sink() {
  // The descriptor is not kept, so the socket stays open until the process ends and its port stays
  // taken.
  int sink = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // sin_port is still 0 here, so the kernel picks a free port and getsockname reads it back.
  if (sink < 0 || bind(sink, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(sink, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    std::abort();
  sink_port = ntohs(address.sin_port);
}

const char kSdp[] =
    "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\nm=audio 4000 RTP/AVP 0 101\r\n"
    "a=rtpmap:0 PCMU/8000\r\nm=video 4002 RTP/AVP 34\r\n";

// `extra` must be whole header lines, each with its own CRLF, because Content-Length follows it
// directly. The requests share Call-ID, From tag and CSeq number, so only method and branch tell
// them apart.
std::string request_text(const char* method, const std::string& branch, const std::string& extra,
                         const std::string& body) {
  std::string sink = "127.0.0.1:" + std::to_string(sink_port);
  std::string own = "127.0.0.1:" + std::to_string(tl_udp.port);
  return std::string(method) + " sip:bob@" + sink + " SIP/2.0\r\nVia: SIP/2.0/UDP " + own + ";rport;branch=" + branch +
         "\r\nMax-Forwards: 70\r\nFrom: <sip:alice@127.0.0.1>;tag=fuzz-own\r\nTo: <sip:bob@127.0.0.1>\r\n"
         "Call-ID: fuzz-own@127.0.0.1\r\nCSeq: 20 " +
         method + "\r\nContact: <sip:alice@" + own + ";line=fuzzline>\r\n" + extra +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The request in a new client transaction of the kind, with its owner record; the machine sends it at the next
// step. Null when the text does not parse.
osip_transaction_t* start_transaction(osip_fsm_type_t kind, const std::string& text, jinfo* owner) {
  osip_message_t* request = nullptr;
  osip_message_init(&request);
  osip_transaction_t* transaction = nullptr;
  if (osip_message_parse(request, text.data(), text.size()) != 0 ||
      _sipua_transaction_init(&transaction, kind, sipua_ctx.fixed.osip, request) != 0) {
    // The owner record is this function's from the call on: a failure frees it here, so callers
    // must not touch it afterwards.
    osip_message_free(request);
    osip_free(owner);
    return nullptr;
  }
  osip_transaction_set_your_instance(transaction, owner);
  // The event carries the request itself, not a copy, so the request must not be freed here once
  // it is queued.
  osip_event_t* sending = osip_new_outgoing_sipmessage(request);
  sending->transactionid = transaction->transactionid;
  osip_transaction_add_event(transaction, sending);
  return transaction;
}

void start_call() {
  sipua_call* call = nullptr;
  if (sipua_call_init(&call) != 0) return;
  // Linked before the transaction starts, so release_everything finds the call even when out_tr
  // ends up null.
  link_first(sipua_ctx.calls, call);
  call->out_tr =
      start_transaction(ICT, request_text("INVITE", "z9hG4bKfuzzinvite", "Content-Type: application/sdp\r\n", kSdp),
                        __sipua_new_jinfo(call, nullptr, nullptr, nullptr));
  sipua_update();
}

void start_registration(bool unregistering) {
  // osip_malloc returns raw memory, so the whole record is assigned before single fields are set.
  auto* registration = static_cast<sipua_reg*>(osip_malloc(sizeof(sipua_reg)));
  *registration = sipua_reg{};
  registration->rid = 1;
  registration->reg_period = unregistering ? 0 : 3600;
  // The same value as the line parameter in request_text's Contact; change both together.
  copy_text(registration->line, "fuzzline");
  link_first(sipua_ctx.registrations, registration);
  // No owner record here: the registration holds its transaction through last_tr.
  registration->last_tr =
      start_transaction(NICT, request_text("REGISTER", "z9hG4bKfuzzregister", "Expires: 3600\r\n", ""), nullptr);
}

void start_message() {
  osip_transaction_t* transaction =
      start_transaction(NICT, request_text("MESSAGE", "z9hG4bKfuzzmessage", "Content-Type: text/plain\r\n", "hello"),
                        __sipua_new_jinfo(nullptr, nullptr, nullptr, nullptr));
  // No call or registration holds this transaction, so it goes into the stack's own list.
  if (transaction != nullptr) osip_list_add(&sipua_ctx.transactions, transaction, 0);
}

}  // namespace

void open_transport_without_worker() {
  // Repeated calls keep the first sink.
  if (sink_port == 0) open_sink();
  tl_udp.port = 0;
  tl_udp.family = AF_INET;
  copy_text(tl_udp.interface, "127.0.0.1");
  if (tl_udp.tl_open() != 0) std::abort();
  sipua_ctx.fixed.transport = &tl_udp;
  copy_text(sipua_ctx.fixed.transport_name, "UDP");
}

void start_own_requests(bool unregistering) {
  if (sipua_lock() != 0) return;
  // All three start under one hold of the lock.
  start_call();
  start_registration(unregistering);
  start_message();
  sipua_unlock();
}

void ring_own_call() {
  std::string ringing = "SIP/2.0 180 Ringing\r\nVia: SIP/2.0/UDP 127.0.0.1:" + std::to_string(tl_udp.port) +
                        ";rport;branch=z9hG4bKfuzzinvite\r\nFrom: <sip:alice@127.0.0.1>;tag=fuzz-own\r\n"
                        "To: <sip:bob@127.0.0.1>;tag=early\r\nCall-ID: fuzz-own@127.0.0.1\r\nCSeq: 20 INVITE\r\n"
                        "Contact: <sip:bob@127.0.0.1:5062>\r\nContent-Length: 0\r\n\r\n";
  // The sink's port is given as the source, since the INVITE went there.
  _sipua_handle_incoming_message(ringing.data(), ringing.size(), -1, "127.0.0.1", sink_port);
}

void release_everything() {
  if (sipua_lock() != 0) return;
  while (sipua_call* call = sipua_ctx.calls) {
    // Unlinking first moves the head on, so the loop never reads a freed record.
    unlink(sipua_ctx.calls, call);
    sipua_call_free(call);
  }
  while (sipua_reg* registration = sipua_ctx.registrations) {
    unlink(sipua_ctx.registrations, registration);
    sipua_reg_free(registration);
  }
  // Comes after both loops, so that anything they put on the release list goes too.
  free_release_list();
  sipua_unlock();
}

}  // namespace fuzz
