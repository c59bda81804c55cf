// Header pieces that are whole or fail: copies, parameters and header lines.
//
// libosip2's copies (osip_uri_clone, osip_from_clone, osip_via_clone, ...) go on when a text inside them cannot be
// copied and report success with that text missing (a To without its user, a From without its URI), and the list
// copy inside them leaks a parameter it could not link; its setters (osip_from_set_tag, osip_message_set_header,
// osip_message_set_via, ...) likewise add a parameter without its name, or lose a header, and report success. These
// work field by field over libosip2's records and check every step: whole, or SIPUA_NOMEM with nothing left behind.
//
// Lock: not needed. The caller owns the sources; a copy handed out is the caller's, an added piece its message's.
#pragma once

#include "core/osip.h"

namespace sipua {

// A copy of the text into *out, a null text copied as null; false when the copy could not be made.
bool duplicate_text(const char* source, char** out);

// Copies: SIPUA_OK, SIPUA_NOMEM (out null), or SIPUA_BADPARAMETER for a null source as libosip2's copies give.
int copy_uri(const osip_uri_t* source, osip_uri_t** out);
// From, To, Contact, Route and Record-Route share libosip2's record.
int copy_from(const osip_from_t* source, osip_from_t** out);
int copy_via(const osip_via_t* source, osip_via_t** out);
int copy_call_id(const osip_call_id_t* source, osip_call_id_t** out);
int copy_cseq(const osip_cseq_t* source, osip_cseq_t** out);

// Appends the parameter name=value (value may be null) to a URI's or header's parameter list; the texts are
// copied. SIPUA_OK or SIPUA_NOMEM (the list unchanged).
int add_param(osip_list_t* params, const char* name, const char* value);
// The "tag" parameter of a From or To.
int add_tag(osip_from_t* header, const char* tag);
// Appends the header line "name: value" to the message's other headers; the texts are copied. SIPUA_OK or
// SIPUA_NOMEM (the message unchanged).
int add_header(osip_message_t* message, const char* name, const char* value);
// Marks the message as changed by hand, as libosip2's setters do, so that its text is made again when sent.
void mark_text_stale(osip_message_t* message);

}  // namespace sipua
