// What the request builders share: message ownership, the local address, the transport's texts.
//
// Lock: held (the NAT tables, the transport and the User-Agent are read).
#pragma once

#include <memory>
#include <string>

#include "core/lock.h"
#include "core/osip.h"

namespace sipua {

// The account user of a From text (GetUserNameFrom), empty when it names none.
std::string account_user_from(const char* name_address);

// Step shared by the builders: the address to advertise for the account user (may be empty).
// SIPUA_OK, or SIPUA_NO_NETWORK with the "no default interface" trace when discovery gives nothing.
int request_local_address(const char* user, std::string& address);

// The current transport's masquerade address (empty when none) and port text.
struct transport_contact {
  std::string address;
  std::string port;
};
transport_contact current_transport_contact();

bool is_udp(const char* transport_name);
bool transport_is_ipv6();

// The request-URI becomes a copy of the URI: 0 or the copy's error.
int set_request_uri_copy(osip_message_t* request, const osip_uri_t* uri);
// Appends a Route header <uri> made from a copy of the URI: 0 or the copy's error.
int append_route_to(osip_message_t* request, const osip_uri_t* uri);

// CSeq with the number and a copy of the method: SIPUA_OK or SIPUA_NOMEM.
int set_cseq(osip_message_t* request, const std::string& number, const char* method);
// Method and version "SIP/2.0" of a new request: SIPUA_OK or SIPUA_NOMEM.
int set_request_line(osip_message_t* request, const char* method);
// Max-Forwards "70", Accept "application/sdp" for OPTIONS, and the stack's User-Agent.
int add_common_headers(osip_message_t* request, bool accept_sdp) EXCLUSIVE_LOCKS_REQUIRED(global_lock);

}  // namespace sipua
