// The UDP transport: the listening socket, datagrams in and out, keep-alives to registrars.
#include <arpa/inet.h>
#include <netdb.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "common/osip_list_range.h"
#include "common/unique_fd.h"
#include "core/sipua_internal.h"
#include "transaction/finished_answers.h"
#include "transport/held_answers.h"
#include "transport/masquerade.h"
#include "transport/socket_setup.h"
#include "transport/transport.h"
#include "transport/wire_text.h"

namespace sipua {

namespace {

// Runs one UDP socket through the functions that tl_udp lists. Opening binds it, the read loop
// polls it and hands each received datagram to the message handler, and sending finds a
// destination, corrects Contact ports and writes the text. Responses may be held back instead of
// being written at once. The socket, the listening address and the masquerade texts are shared
// state: init resets them, and open has to succeed before anything can be read or sent.
tvx::UniqueFd udp_socket;
sockaddr_storage ai_addr{};
masquerade_texts udp_masquerade;

constexpr size_t kLargestDatagram = 4000;
// Anything shorter is dropped before parsing, for instance a keep-alive of two CRLF pairs, which
// is 4 bytes.
constexpr size_t kShortestMessage = 6;
constexpr int kDatagramsPerStep = 32;

// Buffers for one batch of datagrams, kept for the transport's life: allocated at the first read.
struct datagram_batch {
  std::vector<char> bytes;
  std::array<sockaddr_storage, kDatagramsPerStep> senders;
  std::array<iovec, kDatagramsPerStep> buffers;
  std::array<mmsghdr, kDatagramsPerStep> headers;
};
std::unique_ptr<datagram_batch> batch;

// Also serves as the second half of udp_tl_free. It puts interface and family back to any IPv4
// address, so settings made earlier are lost, while enabled and port stay as they are.
int udp_tl_init() {
  udp_socket.reset();
  copy_text(tl_udp.interface, "0.0.0.0");
  tl_udp.family = AF_INET;
  ai_addr = sockaddr_storage{};
  udp_masquerade.clear();
  return 0;
}

int udp_tl_free() {
  // Only free releases the buffers; a repeated init keeps them.
  batch.reset();
  return udp_tl_init();
}

int udp_tl_open() {
  // Only a negative port means the default; 0 is passed on and asks for any free port.
  if (tl_udp.port < 0) tl_udp.port = 5060;
  udp_socket.reset(open_listening_socket(tl_udp, ai_addr));
  if (!udp_socket.valid()) return -1;
  // Has to follow the open, since tl_udp.port holds the bound port only from then on.
  udp_masquerade.set_port(tl_udp.port);
  return 0;
}

int udp_tl_set_fdset(poll_set& set) {
  if (!udp_socket.valid()) return -1;
  set.push_back(pollfd{udp_socket.get(), POLLIN, 0});
  return 0;
}

// Called without the global lock, which the incoming-message handler takes itself.
void hand_over(char* text, size_t length, const sockaddr_storage& sender, socklen_t sender_length) {
  char host[1025];
  int port = 0;
  datagram_sender(sender, sender_length, host, sizeof host, &port);
  _sipua_handle_incoming_message(text, length, udp_socket.get(), host, port);
}

// Slots are 4001 bytes apart, one more than a datagram may fill, so slot 2 starts at byte 8002.
char* batch_buffer(int index) { return batch->bytes.data() + index * (kLargestDatagram + 1); }

// Sets every slot up again: recvmmsg overwrites the lengths.
void prepare_batch() {
  for (int index = 0; index < kDatagramsPerStep; ++index) {
    batch->buffers[index] = iovec{batch_buffer(index), kLargestDatagram};
    msghdr& header = batch->headers[index].msg_hdr;
    header = msghdr{};
    header.msg_name = &batch->senders[index];
    // On input this is the room for the sender's address; the kernel replaces it with the length
    // actually used, which hand_over_received passes on.
    header.msg_namelen = tl_udp.family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    header.msg_iov = &batch->buffers[index];
    header.msg_iovlen = 1;
  }
}

void hand_over_received(int index) {
  char* buffer = batch_buffer(index);
  size_t received = batch->headers[index].msg_len;
  if (received < kShortestMessage) {
    SIPUA_TRACE(trace_detail, "Dummy SIP message received\n");
    return;
  }
  // Fits even for a full datagram: 4000 bytes fill indexes 0 to 3999 and the terminator takes
  // 4000.
  buffer[received] = '\0';
  SIPUA_TRACE(trace_info, "Received message: \n%s\n", buffer);
  hand_over(buffer, received, batch->senders[index], batch->headers[index].msg_hdr.msg_namelen);
}

// Every datagram already queued, up to a batch, in one call, so that the machines run once for all of them.
int udp_tl_read_message(const poll_set& set) {
  if (!udp_socket.valid()) return -1;
  // Not being ready is no error; the read loop calls this for each transport.
  if (!poll_set_ready(set, udp_socket.get())) return 0;
  if (batch == nullptr) {
    batch.reset(new (std::nothrow) datagram_batch);
    if (batch == nullptr) return -4;
    batch->bytes.resize(kDatagramsPerStep * (kLargestDatagram + 1));
  }
  prepare_batch();
  // MSG_DONTWAIT returns what is queued instead of waiting for 32 datagrams. Any beyond that stay
  // in the socket, and the next poll reports them.
  int received = recvmmsg(udp_socket.get(), batch->headers.data(), kDatagramsPerStep, MSG_DONTWAIT, nullptr);
  if (received < 0) {
    if (errno != EAGAIN && errno != EWOULDBLOCK) SIPUA_TRACE(trace_error, "Could not read socket\n");
    return 0;
  }
  for (int index = 0; index < received; ++index) hand_over_received(index);
  return 0;
}

// Points a client transaction at the address just resolved, so that its retransmissions go to the
// same place. oSIP takes ownership of the duplicated string. Server transactions have neither
// context and are left alone.
void aim_retransmissions(osip_transaction_t* transaction, const char* destination, int port) {
  if (transaction == nullptr) return;
  if (transaction->ict_context != nullptr)
    osip_ict_set_destination(transaction->ict_context, osip_strdup(destination), port);
  if (transaction->nict_context != nullptr)
    osip_nict_set_destination(transaction->nict_context, osip_strdup(destination), port);
}

// Serialises and sends one message, using only the first entry of destination. Contact ports must
// be right by now, because the text is fixed here.
int send_datagram(osip_transaction_t* transaction, osip_message_t* message, const addrinfo* destination, int port)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  char* text = nullptr;
  size_t length = 0;
  if (serialise_for_wire(message, &text, &length) != 0) return -1;
  char numeric[INET6_ADDRSTRLEN];
  numeric_destination(destination, numeric, sizeof numeric);
  SIPUA_TRACE(trace_info, "Message sent: (to dest=%s:%i)\n%s\n", numeric, port, text);
  aim_retransmissions(transaction, numeric, port);
  // A held answer counts as sent and is noted right away. It goes out later, so text is not freed
  // on this path.
  if (MSG_IS_RESPONSE(message) &&
      hold_answer(udp_socket.get(), text, length, destination->ai_addr, destination->ai_addrlen)) {
    note_final_answer(transaction, message, text, length, destination->ai_addr, destination->ai_addrlen,
                      udp_socket.get());
    return 0;
  }
  // Answers held earlier go out first, so that this message does not overtake them.
  send_held_answers();
  ssize_t sent = sendto(udp_socket.get(), text, length, 0, destination->ai_addr, destination->ai_addrlen);
  // Saved at once, because the calls before the test below may change errno.
  int send_error = errno;
  // Only an answer the socket accepted is noted, and this must happen before text is freed.
  if (sent >= 0)
    note_final_answer(transaction, message, text, length, destination->ai_addr, destination->ai_addrlen,
                      udp_socket.get());
  osip_free(text);
  if (sent < 0) return send_error == ECONNREFUSED ? 1 : -1;
  remember_registrar(transaction, message, destination->ai_addr, destination->ai_addrlen);
  return 0;
}

int udp_tl_send_message(osip_transaction_t* transaction, osip_message_t* message, const char* host, int port,
                        int /*socket*/) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  if (!udp_socket.valid()) return -1;
  // With a host given, the caller's port is used as it is; 5060 is the default only when the
  // destination comes from the message.
  if (host == nullptr && !message_destination(message, 5060, &host, &port)) return -1;
  tl_update_local_target(message);
  sockaddr_storage numeric{};
  socklen_t numeric_length = 0;
  // A numeric host skips the resolver. The addrinfo is then built on the stack around numeric,
  // lives only for this call and must not reach freeaddrinfo.
  if (sipua_numeric_address(host, port, &numeric, &numeric_length)) {
    addrinfo destination{.ai_flags = 0,
                         .ai_family = numeric.ss_family,
                         .ai_socktype = SOCK_DGRAM,
                         .ai_protocol = IPPROTO_UDP,
                         .ai_addrlen = numeric_length,
                         .ai_addr = reinterpret_cast<sockaddr*>(&numeric),
                         .ai_canonname = nullptr,
                         .ai_next = nullptr};
    return send_datagram(transaction, message, &destination, port);
  }
  addrinfo* destinations = nullptr;
  if (sipua_get_addrinfo(&destinations, host, port, IPPROTO_UDP) != 0) return -1;
  // Only the first resolved address is tried; a failure there does not move on to the next.
  int result = send_datagram(transaction, message, destinations, port);
  freeaddrinfo(destinations);
  return result;
}

int udp_tl_keepalive() {
  send_keep_alives(udp_socket.get(), "sipua: Keep Alive sent on UDP!\n");
  return 0;
}

int udp_tl_set_socket(int socket) {
  // A descriptor that is already held is left alone, so a repeated call with it changes only the
  // masquerade port.
  if (udp_socket.get() != socket) udp_socket.reset(socket);
  udp_masquerade.set_port(tl_udp.port);
  return 0;
}

// Finds the first account whose proxy text contains the host or is contained in it, so a proxy of
// "sip:example.org" matches the host "example.org". The pointer leads into sipua_ctx and holds
// only while the lock is kept.
const sipua_account_info* account_info_for(const char* host) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  if (host == nullptr) return nullptr;
  for (const sipua_account_info& known : sipua_ctx.account_info) {
    // An empty proxy has to be skipped, as strstr finds an empty string in every host. Without a
    // nat_ip the entry has no public address to offer.
    if (known.proxy[0] == '\0' || known.nat_ip[0] == '\0') continue;
    if (std::strstr(known.proxy, host) != nullptr || std::strstr(host, known.proxy) != nullptr) return &known;
  }
  return nullptr;
}

// The port a Contact on the masquerade address should carry, or null when it stays as it is.
const char* wanted_contact_port(const osip_contact_t* contact, const sipua_account_info* known, std::string& text) {
  // The result may point into text, so the caller's string must outlive its use. A missing port
  // stands for 5060: with nat_port 5060 such a Contact stays as it is, with 40000 it gets "40000".
  const char* current = contact->url->port;
  if (known == nullptr) {
    if (current == nullptr) return std::strcmp(udp_masquerade.port, "5060") != 0 ? udp_masquerade.port : nullptr;
    return strcasecmp(current, udp_masquerade.port) != 0 ? udp_masquerade.port : nullptr;
  }
  text = std::to_string(known->nat_port);
  if (current == nullptr) return known->nat_port != 5060 ? text.c_str() : nullptr;
  // Compared as numbers, so a differently written form of the same port is not rewritten.
  return osip_atoi(current) != known->nat_port ? text.c_str() : nullptr;
}

}  // namespace

int tl_update_local_target(osip_message_t* message) {
  // The local party is in From for a request we send and in To for a response; its host selects
  // the account.
  const osip_from_t* party = MSG_IS_REQUEST(message) ? message->from : message->to;
  const char* host = party != nullptr && party->url != nullptr ? party->url->host : nullptr;
  const sipua_account_info* known = account_info_for(host);
  for (osip_contact_t* contact : elements_of<osip_contact_t>(&message->contacts)) {
    // Only Contacts on the masquerade address are ours to change; others pass through untouched.
    if (contact->url == nullptr || contact->url->host == nullptr ||
        strcasecmp(contact->url->host, udp_masquerade.ip) != 0)
      continue;
    std::string text;
    const char* port = wanted_contact_port(contact, known, text);
    if (port == nullptr) continue;
    // Copied before the old port is freed, so running out of memory leaves this Contact intact.
    // Contacts handled earlier in the loop keep their new ports.
    char* copy = osip_strdup(port);
    if (copy == nullptr) return -4;
    osip_free(contact->url->port);
    contact->url->port = copy;
  }
  return 0;
}

// Learns the public port from the answer's topmost Via, where the server reports the port it saw
// the request come from. Needs learn_port above 0 and a UDP or DTLS Via.
void udp_tl_learn_port_from_via(osip_message_t* answer) {
  if (sipua_ctx.learn_port <= 0) return;
  auto* via = static_cast<osip_via_t*>(osip_list_get(&answer->vias, 0));
  if (via == nullptr || via->protocol == nullptr) return;
  if (strcasecmp(via->protocol, "udp") != 0 && strcasecmp(via->protocol, "dtls-udp") != 0) return;
  osip_generic_param_t* rport = find_param(&via->via_params, "rport");
  // An rport without a value is just the request's own marker, not filled in by the server.
  if (rport == nullptr || rport->gvalue == nullptr) return;
  copy_text(udp_masquerade.port, rport->gvalue);
  SIPUA_TRACE(trace_info, "SIP port modified from rport in SIP answer\r\n");

  osip_generic_param_t* received = find_param(&via->via_params, "received");
  // The port learnt above stays in force even when this returns; only the per-account entry needs
  // the address as well.
  if (received == nullptr || received->gvalue == nullptr) return;
  if (answer->from == nullptr || answer->from->url == nullptr || answer->from->url->host == nullptr) return;
  sipua_account_info entry{};
  // From in an answer repeats our request's From, the same host tl_update_local_target looks up
  // for later requests. With rport=40112 the entry gets nat_port 40112, and their Contacts on the
  // masquerade address then carry that port.
  copy_text(entry.proxy, answer->from->url->host);
  copy_text(entry.nat_ip, received->gvalue);
  entry.nat_port = osip_atoi(udp_masquerade.port);
  sipua_set_option(SIPUA_OPT_ACCOUNT_INFO, &entry);
}

// The two masquerade entries are bound to udp_masquerade at compile time, the same texts that
// tl_update_local_target compares Contacts with.
tl_transport tl_udp = {.enabled = 1,
                       .port = 5060,
                       .name = "UDP",
                       .interface = "0.0.0.0",
                       .protocol = IPPROTO_UDP,
                       .family = AF_INET,
                       .secure = 0,
                       .reliable = 0,
                       .tl_init = udp_tl_init,
                       .tl_free = udp_tl_free,
                       .tl_open = udp_tl_open,
                       .tl_set_fdset = udp_tl_set_fdset,
                       .tl_read_message = udp_tl_read_message,
                       .tl_send_message = udp_tl_send_message,
                       .tl_keepalive = udp_tl_keepalive,
                       .tl_set_socket = udp_tl_set_socket,
                       .tl_masquerade_contact = masquerade_contact<udp_masquerade>,
                       .tl_get_masquerade_contact = get_masquerade_contact<udp_masquerade>};

}  // namespace sipua
