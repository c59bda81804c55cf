// Binding the listening socket of a transport and formatting peer addresses.
#include "transport/socket_setup.h"

#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "common/unique_fd.h"
#include "core/sipua_internal.h"

namespace sipua {

namespace {

// Opens a transport's listening socket and turns socket addresses into text. open_listening_socket
// resolves the table's interface and tries bind_one on the results in turn until one yields a
// socket, then stores the port the system picked if the table asked for 0. numeric_address formats
// IPv4 by hand and leaves other families to getnameinfo; datagram_sender adds a trace and a
// fallback host on top of it.
constexpr int kListenBacklog = 128;

// The family field lies at the same place in both layouts, so it decides which cast is valid.
int bound_port(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
  return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
}

// The socket bound (and listening) on this address, or -1 after tracing why not.
int bind_one(const tl_transport& table, const addrinfo* address, sockaddr_storage& bound) {
  // The guard closes the socket on the early returns; release() at the end hands it to the caller.
  tvx::UniqueFd owned(socket(address->ai_family, address->ai_socktype, address->ai_protocol));
  const int sock = owned.get();
  if (sock < 0) {
    SIPUA_TRACE(trace_error, "sipua: Cannot create socket %s!\n", strerror(errno));
    return -1;
  }
  // Has to happen before bind: the system refuses to change this option on a bound socket.
  if (address->ai_family == AF_INET6 && setsockopt_ipv6only(sock) != 0) {
    SIPUA_TRACE(trace_error, "sipua: Cannot set socket option %s!\n", strerror(errno));
    return -1;
  }
  if (table.protocol == IPPROTO_TCP) {
    int on = 1;
    // Lets a restarted stack bind while old connections linger in TIME_WAIT. UDP is left out,
    // where the option could let two sockets share a port. The result is ignored, since bind may
    // succeed without it and traces its own failure.
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  }
  bool stream = table.protocol == IPPROTO_TCP;
  if (bind(sock, address->ai_addr, address->ai_addrlen) != 0 || (stream && listen(sock, kListenBacklog) != 0)) {
    SIPUA_TRACE(trace_error, "sipua: Cannot bind socket node:%s family:%d %s\n", table.interface, address->ai_family,
                strerror(errno));
    return -1;
  }
  socklen_t length = sizeof bound;
  if (getsockname(sock, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
    SIPUA_TRACE(trace_error, "sipua: Cannot get socket name (%s)\n", strerror(errno));
    // The socket works even if its name cannot be read, so the requested address stands in; a
    // requested port of 0 then stays 0.
    std::memcpy(&bound, address->ai_addr, address->ai_addrlen);
  }
  return owned.release();
}

// A dotted quad written here: getnameinfo formats it through sprintf, for every datagram.
bool ipv4_name(const sockaddr_in& address, char* host, size_t host_size, int* port) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(&address.sin_addr);
  char text[INET_ADDRSTRLEN];
  char* end = text;
  for (int at = 0; at < 4; ++at) {
    if (at > 0) *end++ = '.';
    // The longest text, four parts of three digits and three dots, takes 15 of the 16 characters
    // in INET_ADDRSTRLEN. The address is in network order, so byte 0 is the leftmost part.
    end = std::to_chars(end, text + sizeof text, bytes[at]).ptr;
  }
  auto text_length = static_cast<size_t>(end - text);
  // The terminator needs room too: 15 characters require a host_size of at least 16. Nothing has
  // been written to host or port when this returns false.
  if (text_length >= host_size) return false;
  std::memcpy(host, text, text_length);
  host[text_length] = '\0';
  *port = ntohs(address.sin_port);
  return true;
}

// The numeric flags keep getnameinfo from asking DNS, and make the service a decimal port that
// atoi can read.
bool looked_up_name(const sockaddr_storage& address, socklen_t length, char* host, size_t host_size, int* port) {
  char service[32];
  if (getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, host, static_cast<socklen_t>(host_size), service,
                  sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return false;
  *port = std::atoi(service);
  return true;
}

}  // namespace

int open_listening_socket(tl_transport& table, sockaddr_storage& bound) {
  // The lifecycle operations open the transports while no worker runs and before the options need the lock, so
  // nothing else reads the DNS cache meanwhile.
  global_lock.assert_held();
  addrinfo* addresses = nullptr;
  if (sipua_get_addrinfo(&addresses, table.interface, table.port, table.protocol) != 0) return -1;
  int sock = -1;
  for (addrinfo* address = addresses; address != nullptr && sock < 0; address = address->ai_next) {
    // A protocol of 0 in a result means it is not tied to one, so such an address is tried as
    // well.
    if (address->ai_protocol != 0 && address->ai_protocol != table.protocol) {
      SIPUA_TRACE(trace_info, "sipua: Skipping protocol %d\n", address->ai_protocol);
      continue;
    }
    sock = bind_one(table, address, bound);
  }
  freeaddrinfo(addresses);
  if (sock < 0) {
    SIPUA_TRACE(trace_error, "sipua: Cannot bind on port: %i\n", table.port);
    return -1;
  }
  // The table keeps the real number, so code that reads the port after opening, such as the
  // masquerade setup, does not see 0.
  if (table.port == 0) {
    table.port = bound_port(bound);
    SIPUA_TRACE(trace_info, "sipua: Binding on port %i!\n", table.port);
  }
  return sock;
}

bool numeric_address(const sockaddr_storage& address, socklen_t length, char* host, size_t host_size, int* port) {
  // An IPv4 address whose length is too short is not read by hand; getnameinfo gets it and rejects
  // it.
  bool ipv4 = address.ss_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in));
  if (ipv4 ? ipv4_name(reinterpret_cast<const sockaddr_in&>(address), host, host_size, port)
           : looked_up_name(address, length, host, host_size, port))
    return true;
  if (host_size > 0) host[0] = '\0';
  *port = 0;
  return false;
}

void datagram_sender(const sockaddr_storage& sender, socklen_t length, char* host, size_t host_size, int* port) {
  if (!numeric_address(sender, length, host, host_size, port)) {
    SIPUA_TRACE(trace_error, "Message received from: NULL:%i getnameinfo failure\n", *port);
    // The port is already 0 here, set by numeric_address when it failed.
    copy_text(host, host_size, "127.0.0.1");
    return;
  }
  SIPUA_TRACE(trace_info, "Message received from: %s:%i\n", host, *port);
}

}  // namespace sipua
