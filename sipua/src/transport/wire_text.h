// What the transports do alike around a send: the text that goes on the wire and the registrar it went to.
#pragma once

#include <netdb.h>

#include <cstddef>

#include "core/lock.h"
#include "core/osip.h"

namespace sipua {

// The message as text, without a pre-loaded first Route on a request outside a dialog (the Route stays in the
// message). 0 and an osip_malloc'ed text the caller frees, or -1 (nothing to free).
int serialise_for_wire(osip_message_t* message, char** text, size_t* length);

// Where a message goes when the caller named no host: the Request-URI's host and port, `default_port` when it
// names none. False when the message names no host.
bool message_destination(const osip_message_t* message, int default_port, const char** host, int* port);

// The numeric text of a resolved destination, "(unknown)" for another family.
void numeric_destination(const addrinfo* destination, char* text, size_t size);

// With keep-alives on, a REGISTER's registration keeps where it went, for the keep-alive datagrams. Under the lock.
void remember_registrar(osip_transaction_t* transaction, const osip_message_t* message, const sockaddr* destination,
                        socklen_t length) EXCLUSIVE_LOCKS_REQUIRED(global_lock);

// Sends the 4-byte keep-alive datagram 6A 61 4B 00 from the socket to every registrar a REGISTER went to, each
// traced with `sent_trace`. Takes the global lock for the walk; the caller must not hold it.
void send_keep_alives(int socket, const char* sent_trace);

}  // namespace sipua
