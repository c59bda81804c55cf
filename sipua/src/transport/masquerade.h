// The masquerade address and port text of a transport, as the Contact builders read them, and the transport
// operations that only set or read them.
#pragma once

#include <cstddef>
#include <string>

#include "common/unique_fd.h"
#include "core/sipua_internal.h"

namespace sipua {

struct masquerade_texts {
  char ip[64];    // empty when none
  char port[10];  // the bound port after open, or the masquerade port

  void clear() {
    ip[0] = '\0';
    port[0] = '\0';
  }
  void set_port(int value) { copy_text(port, std::to_string(value).c_str()); }
  // A null or empty address clears the address and keeps the port text.
  void set(const char* address, int port_value) {
    if (address == nullptr || address[0] == '\0') {
      ip[0] = '\0';
      return;
    }
    copy_text(ip, address);
    if (port_value > 0) set_port(port_value);
  }
  void get(char* address, size_t address_size, char* port_text, size_t port_size) const {
    copy_text(address, address_size, ip);
    copy_text(port_text, port_size, port);
  }
};

// The tl_masquerade_contact and tl_get_masquerade_contact of a transport whose texts are `texts`.
template <masquerade_texts& texts>
int masquerade_contact(const char* address, int port) {
  texts.set(address, port);
  return 0;
}

template <masquerade_texts& texts>
int get_masquerade_contact(char* address, size_t address_size, char* port, size_t port_size) {
  texts.get(address, address_size, port, port_size);
  return 0;
}

// The tl_set_socket of a transport that only keeps the socket it is handed in `socket`; the transport owns it
// from then on, and the socket it held before is closed.
template <tvx::UniqueFd& socket>
int keep_socket(int value) {
  if (socket.get() != value) socket.reset(value);
  return 0;
}

}  // namespace sipua
