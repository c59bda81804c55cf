// The wire text of an outgoing message and the registrar address kept for keep-alives.
#include "transport/wire_text.h"

#include <arpa/inet.h>

#include <cstring>

#include "core/sipua_internal.h"
#include "transport/keep_alive_targets.h"

namespace sipua {

// Holds the steps transports share around a send: making the text, finding the destination, and
// keeping and replaying registrar addresses. The last two go through one file-wide set of
// callbacks installed by set_keep_alive_targets; a null callback is skipped. The serialiser
// changes the message for a moment and then restores it, so nothing else may use the message
// during the call.
int serialise_for_wire(osip_message_t* message, char** text, size_t* length) {
  *text = nullptr;
  bool outside_dialog = message->to != nullptr && find_param(&message->to->gen_params, "tag") == nullptr;
  auto* route = static_cast<osip_route_t*>(osip_list_get(&message->routes, 0));
  bool hide_route = outside_dialog && route != nullptr && route->url != nullptr;
  // This only unlinks the Route without freeing it, so the same pointer can go back to position 0
  // below.
  if (hide_route) osip_list_remove(&message->routes, 0);
  // oSIP reuses text it has already built. Without this the old text, Route included, could come
  // back; the second forced update likewise discards the shortened text.
  osip_message_force_update(message);
  int result = osip_message_to_str(message, text, length);
  if (hide_route) {
    osip_list_add(&message->routes, route, 0);
    osip_message_force_update(message);
  }
  if (result != 0 || *text == nullptr || *length == 0) {
    osip_free(*text);
    *text = nullptr;
    return -1;
  }
  return 0;
}

bool message_destination(const osip_message_t* message, int default_port, const char** host, int* port) {
  if (message->req_uri == nullptr || message->req_uri->host == nullptr) return false;
  *host = message->req_uri->host;
  *port = message->req_uri->port != nullptr ? osip_atoi(message->req_uri->port) : default_port;
  return true;
}

void numeric_destination(const addrinfo* destination, char* text, size_t size) {
  const void* address = nullptr;
  if (destination->ai_family == AF_INET)
    address = &reinterpret_cast<const sockaddr_in*>(destination->ai_addr)->sin_addr;
  else if (destination->ai_family == AF_INET6)
    address = &reinterpret_cast<const sockaddr_in6*>(destination->ai_addr)->sin6_addr;
  if (address == nullptr || inet_ntop(destination->ai_family, address, text, size) == nullptr)
    copy_text(text, size, "(unknown)");
}

namespace {

keep_alive_targets targets{};

}  // namespace

void set_keep_alive_targets(const keep_alive_targets& given) { targets = given; }

void remember_registrar(osip_transaction_t* transaction, const osip_message_t* message, const sockaddr* destination,
                        socklen_t length) {
  // The request test comes before strcmp because a response may have no method.
  if (sipua_ctx.keep_alive <= 0 || !MSG_IS_REQUEST(message) || std::strcmp(message->sip_method, "REGISTER") != 0)
    return;
  if (targets.remember != nullptr) targets.remember(transaction, destination, length);
}

void send_keep_alives(int socket, const char* sent_trace) {
  // sizeof counts all four bytes, the final zero included.
  static constexpr unsigned char kKeepAlive[] = {0x6A, 0x61, 0x4B, 0x00};
  if (sipua_lock() != 0) return;
  if (targets.for_each != nullptr) {
    targets.for_each([socket, sent_trace](const sockaddr* address, socklen_t length) {
      if (socket > 0 && sendto(socket, kKeepAlive, sizeof kKeepAlive, 0, address, length) > 0)
        SIPUA_TRACE(trace_info, "%s", sent_trace);
    });
  }
  sipua_unlock();
}

}  // namespace sipua
