// Operations whose bodies are not written yet: they refuse and free what they were given.
#include "core/sipua_internal.h"

namespace sipua {

namespace {

// Each operation is settled on the spot with SIPUA_UNDEFINED_ERROR, and what differs is how its
// arguments are left. Send calls pass their message to a helper that frees it, and build calls
// pass their out pointer to one that nulls it. Removals and the automatic call have nothing to
// settle and return the code directly. No id or text argument is looked at, and no record of the
// stack is read or changed.
int refuse(osip_message_t* message) {
  if (message != nullptr) osip_message_free(message);
  return SIPUA_UNDEFINED_ERROR;
}

int refuse_build(osip_message_t** out) {
  // Clearing the result lets a caller that tests or frees it regardless of the return code work on
  // null, not on an uninitialised pointer. A null out is accepted too.
  if (out != nullptr) *out = nullptr;
  return SIPUA_UNDEFINED_ERROR;
}

}  // namespace

int sipua_subscribe_build_initial_request(osip_message_t** out, const char*, const char*, const char*, const char*,
                                          int) {
  return refuse_build(out);
}
int sipua_subscribe_send_initial_request(osip_message_t* message) { return refuse(message); }
int sipua_subscribe_build_refresh_request(int, osip_message_t** out) { return refuse_build(out); }
int sipua_subscribe_send_refresh_request(int, osip_message_t* message) { return refuse(message); }
// An id of 0 gets the same code as a positive one, so the result says nothing about whether the
// subscription exists.
int sipua_subscribe_remove(int) { return SIPUA_UNDEFINED_ERROR; }
int sipua_insubscription_build_answer(int, int, osip_message_t** out) { return refuse_build(out); }
int sipua_insubscription_send_answer(int, int, osip_message_t* message) { return refuse(message); }
int sipua_insubscription_build_notify(int, int, int, osip_message_t** out) { return refuse_build(out); }
int sipua_insubscription_build_request(int, const char*, osip_message_t** out) { return refuse_build(out); }
int sipua_insubscription_send_request(int, osip_message_t* message) { return refuse(message); }
int sipua_insubscription_remove(int) { return SIPUA_UNDEFINED_ERROR; }
// The event is neither read nor freed here, so its ownership does not change.
int sipua_insubscription_automatic(sipua_event*) { return SIPUA_UNDEFINED_ERROR; }
int sipua_build_publish(osip_message_t** out, const char*, const char*, const char*, const char*, const char*,
                        const char*, const char*) {
  return refuse_build(out);
}
// Only the message is consumed; the string stays with the caller.
int sipua_publish(osip_message_t* message, const char*) { return refuse(message); }
int sipua_message_build_request(osip_message_t** out, const char*, const char*, const char*, const char*) {
  return refuse_build(out);
}
int sipua_message_send_request(osip_message_t* message) { return refuse(message); }
int sipua_message_build_answer(int, int, osip_message_t** out) { return refuse_build(out); }
int sipua_message_send_answer(int, int, osip_message_t* message) { return refuse(message); }
int sipua_options_build_request(osip_message_t** out, const char*, const char*, const char*) {
  return refuse_build(out);
}
int sipua_options_send_request(osip_message_t* message) { return refuse(message); }
int sipua_options_build_answer(int, int, osip_message_t** out) { return refuse_build(out); }
int sipua_options_send_answer(int, int, osip_message_t* message) { return refuse(message); }

}  // namespace sipua
