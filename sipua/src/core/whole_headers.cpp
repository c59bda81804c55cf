// Field-by-field copies of libosip2's header records and the adders of parameters and header lines, each whole
// or undone.
#include "core/whole_headers.h"

#include "core/sipua_internal.h"

namespace sipua {

namespace {

// Name-value pairs: URI parameters and headers, header parameters; appended to `out` in order.
bool copy_params(const osip_list_t* source, osip_list_t* out) {
  // Stops at the first pair that fails; pairs already added stay in `out`, and whole_copy frees
  // them with the record.
  for (const osip_uri_param_t* param : elements_of<osip_uri_param_t>(source))
    if (add_param(out, param->gname, param->gvalue) != SIPUA_OK) return false;
  return true;
}

// The copy must be fresh from its init function, since each text field is overwritten without
// freeing what it held. For a URI that is not sip or sips, libosip2 keeps the rest of the text in
// `string`; fields unused by either form are null and are copied as null.
bool fill_uri(const osip_uri_t* source, osip_uri_t* copy) {
  return duplicate_text(source->scheme, &copy->scheme) && duplicate_text(source->username, &copy->username) &&
         duplicate_text(source->password, &copy->password) && duplicate_text(source->host, &copy->host) &&
         duplicate_text(source->port, &copy->port) && duplicate_text(source->string, &copy->string) &&
         copy_params(&source->url_params, &copy->url_params) && copy_params(&source->url_headers, &copy->url_headers);
}

// A missing URI is skipped here because copy_uri answers a null source with SIPUA_BADPARAMETER,
// which would make a header without a URI fail as if memory had run out.
bool fill_from(const osip_from_t* source, osip_from_t* copy) {
  return duplicate_text(source->displayname, &copy->displayname) &&
         (source->url == nullptr || copy_uri(source->url, &copy->url) == SIPUA_OK) &&
         copy_params(&source->gen_params, &copy->gen_params);
}

bool fill_via(const osip_via_t* source, osip_via_t* copy) {
  return duplicate_text(source->version, &copy->version) && duplicate_text(source->protocol, &copy->protocol) &&
         duplicate_text(source->host, &copy->host) && duplicate_text(source->port, &copy->port) &&
         duplicate_text(source->comment, &copy->comment) && copy_params(&source->via_params, &copy->via_params);
}

bool fill_call_id(const osip_call_id_t* source, osip_call_id_t* copy) {
  return duplicate_text(source->number, &copy->number) && duplicate_text(source->host, &copy->host);
}

bool fill_cseq(const osip_cseq_t* source, osip_cseq_t* copy) {
  return duplicate_text(source->number, &copy->number) && duplicate_text(source->method, &copy->method);
}

// One path for every record: a new empty one, filled, handed out whole or freed.
template <typename Header>
int whole_copy(const Header* source, Header** out, int (*init)(Header**), void (*free_header)(Header*),
               bool (*fill)(const Header*, Header*)) {
  *out = nullptr;
  // `out` is already null at this point, so a caller that ignores the result never sees an old
  // pointer.
  if (source == nullptr) return SIPUA_BADPARAMETER;
  Header* copy = nullptr;
  if (init(&copy) != 0) return SIPUA_NOMEM;
  // The chain of copies stops at its first failure, so the record may be half filled. Its own free
  // function releases the pieces made so far, nested URI and parameters included.
  if (!fill(source, copy)) {
    free_header(copy);
    return SIPUA_NOMEM;
  }
  *out = copy;
  return SIPUA_OK;
}

// Any parameter or header record, its name and value copied: whole or freed.
template <typename Pair>
Pair* new_pair(int (*init)(Pair**), void (*free_pair)(Pair*), const char* name, const char* value,
               char* Pair::*name_field, char* Pair::*value_field) {
  // The member pointers say which two fields take the name and value, so URI parameters and header
  // lines share this path although their records differ.
  Pair* pair = nullptr;
  if (init(&pair) != 0) return nullptr;
  // A null value passes, as in the parameter "lr", which has a name and no value; only a text that
  // exists and could not be copied fails.
  if (!duplicate_text(name, &(pair->*name_field)) || !duplicate_text(value, &(pair->*value_field))) {
    free_pair(pair);
    return nullptr;
  }
  return pair;
}

}  // namespace

bool duplicate_text(const char* source, char** out) {
  *out = source != nullptr ? osip_strdup(source) : nullptr;
  // Tells the two null results apart: a null source is a success with nothing to copy, a null copy
  // of a real text is a failure.
  return source == nullptr || *out != nullptr;
}

int copy_uri(const osip_uri_t* source, osip_uri_t** out) {
  return whole_copy(source, out, osip_uri_init, osip_uri_free, fill_uri);
}

int copy_from(const osip_from_t* source, osip_from_t** out) {
  return whole_copy(source, out, osip_from_init, osip_from_free, fill_from);
}

int copy_via(const osip_via_t* source, osip_via_t** out) {
  return whole_copy(source, out, osip_via_init, osip_via_free, fill_via);
}

int copy_call_id(const osip_call_id_t* source, osip_call_id_t** out) {
  return whole_copy(source, out, osip_call_id_init, osip_call_id_free, fill_call_id);
}

int copy_cseq(const osip_cseq_t* source, osip_cseq_t** out) {
  return whole_copy(source, out, osip_cseq_init, osip_cseq_free, fill_cseq);
}

int add_param(osip_list_t* params, const char* name, const char* value) {
  // The pair is complete before the list is touched, so running out of memory while copying cannot
  // leave a nameless parameter in the list.
  osip_uri_param_t* param = new_pair(osip_uri_param_init, osip_uri_param_free, name, value, &osip_uri_param_t::gname,
                                     &osip_uri_param_t::gvalue);
  if (param == nullptr) return SIPUA_NOMEM;
  // Position -1 appends. The list stores the pointer itself: once linked, the pair is the list's,
  // and when linking fails it is still ours to free.
  if (osip_list_add(params, param, -1) < 0) {
    osip_uri_param_free(param);
    return SIPUA_NOMEM;
  }
  return SIPUA_OK;
}

int add_tag(osip_from_t* header, const char* tag) { return add_param(&header->gen_params, "tag", tag); }

int add_header(osip_message_t* message, const char* name, const char* value) {
  osip_header_t* header =
      new_pair(osip_header_init, osip_header_free, name, value, &osip_header_t::hname, &osip_header_t::hvalue);
  if (header == nullptr) return SIPUA_NOMEM;
  // The header line has the same ownership rule as a parameter: the message owns it only once it
  // is linked.
  if (osip_list_add(&message->headers, header, -1) < 0) {
    osip_header_free(header);
    return SIPUA_NOMEM;
  }
  // Comes last, so a failed call leaves the message's text state as it was.
  mark_text_stale(message);
  return SIPUA_OK;
}

void mark_text_stale(osip_message_t* message) { message->message_property = 2; }

}  // namespace sipua
