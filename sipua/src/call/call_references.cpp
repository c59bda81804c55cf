// The application's reference on a call, and the Replaces values of attended transfers (RFC 3891).
#include <strings.h>

#include <cstring>
#include <string>
#include <string_view>

#include "call/call_api.h"
#include "core/sipua_internal.h"

namespace sipua {

namespace {

// The call of a dialog id, else of a call id.
sipua_call* call_by_id(int id) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  sipua_call* call = nullptr;
  sipua_dialog* dialog = nullptr;
  // Dialog ids are tried first, so a number that fits both a dialog and a call selects the
  // dialog's call.
  if (sipua_call_dialog_find(id, &call, &dialog) == 0) return call;
  if (sipua_call_find(id, &call) == 0) return call;
  SIPUA_TRACE(trace_error, "sipua: No call here?\n");
  return nullptr;
}

// The parts of a Replaces value. An empty tag stands for a parameter that was absent or had no
// value.
struct replaces_value {
  std::string call_id;
  std::string to_tag;
  std::string from_tag;
  bool early_only = false;
};

// Splits at semicolons, so "a1;to-tag=x;from-tag=y" gives call id a1 and tags x and y. Parameters
// may come in any order, unknown ones are skipped, names must match in case, and a repeated one
// overwrites the earlier value.
replaces_value parse_replaces(std::string_view text) {
  replaces_value value;
  size_t end = text.find(';');
  // Without a semicolon end is npos, so the whole text becomes the call id and the loop is
  // skipped.
  value.call_id = std::string(text.substr(0, end));
  while (end != std::string_view::npos) {
    size_t start = end + 1;
    end = text.find(';', start);
    // For "a1;to-tag=x" end is first 2 and start 3; no further semicolon follows, so the rest is
    // taken and the loop ends. A trailing semicolon merely gives an empty parameter.
    std::string_view param = text.substr(start, end == std::string_view::npos ? end : end - start);
    if (param.starts_with("to-tag="))
      value.to_tag = param.substr(7);
    else if (param.starts_with("from-tag="))
      value.from_tag = param.substr(9);
    else if (param == "early-only")
      value.early_only = true;
  }
  return value;
}

bool names_dialog(const osip_dialog* dialog, const replaces_value& value) {
  if (dialog->call_id == nullptr || value.call_id != dialog->call_id) return false;
  // A tag the dialog does not have yet is compared as empty text. It cannot match by accident,
  // because sipua_call_find_by_replaces refuses values with an empty tag.
  const char* local = dialog->local_tag != nullptr ? dialog->local_tag : "";
  const char* remote = dialog->remote_tag != nullptr ? dialog->remote_tag : "";
  // Both orientations are accepted, since the value may have been written from either side's view
  // of the dialog.
  return (value.to_tag == local && value.from_tag == remote) || (value.to_tag == remote && value.from_tag == local);
}

}  // namespace

int sipua_call_set_reference(int id, void* reference) {
  global_lock.assert_held();
  sipua_call* call = call_by_id(id);
  if (call == nullptr) return SIPUA_NOTFOUND;
  // Only the pointer is stored; what it points to stays the application's to keep alive and to
  // free.
  call->external_reference = reference;
  return SIPUA_OK;
}

void* sipua_call_get_reference(int id) {
  global_lock.assert_held();
  sipua_call* call = call_by_id(id);
  // Null can mean either that no call has this id or that no reference was set.
  return call != nullptr ? call->external_reference : nullptr;
}

int sipua_call_get_referto(int did, char* refer_to, int size) {
  global_lock.assert_held();
  if (refer_to == nullptr || size <= 0) return SIPUA_BADPARAMETER;
  // Set before the lookup, so that every later failure leaves an empty string instead of the
  // buffer's old content.
  refer_to[0] = '\0';
  sipua_call* call = nullptr;
  sipua_dialog* dialog = nullptr;
  if (sipua_call_dialog_find(did, &call, &dialog) != 0 || dialog->dialog == nullptr ||
      dialog->dialog->remote_uri == nullptr) {
    SIPUA_TRACE(trace_error, "sipua: No call here?\n");
    return SIPUA_NOTFOUND;
  }
  const osip_dialog* sip = dialog->dialog;
  std::string replaces = std::string(sip->call_id) + ";to-tag=" + sip->remote_tag + ";from-tag=" + sip->local_tag;
  osip_uri_t* uri = nullptr;
  // Works on a copy, because the Replaces header added below must not end up in the dialog's own
  // remote address.
  int result = osip_uri_clone(sip->remote_uri->url, &uri);
  if (result != 0) return result;
  char* text = nullptr;
  // The URI takes over both duplicated strings and frees them with itself. The header is written
  // after a question mark, as in "sip:user@host?Replaces=...".
  osip_uri_uheader_add(uri, osip_strdup("Replaces"), osip_strdup(replaces.c_str()));
  result = osip_uri_to_str(uri, &text);
  osip_uri_free(uri);
  if (result != 0) return result;
  // A cut address would name another party: too small a buffer is an error.
  result = static_cast<int>(std::strlen(text)) < size ? SIPUA_OK : SIPUA_NOMEM;
  // The terminating null fits because the length is below size: with a size of 20, 19 characters
  // are copied and 20 give SIPUA_NOMEM.
  if (result == 0) std::strcpy(refer_to, text);
  osip_free(text);
  return result;
}

int sipua_call_dialog_ids(int did, sipua_dialog_ids* ids) {
  global_lock.assert_held();
  if (did <= 0 || ids == nullptr) return SIPUA_BADPARAMETER;
  sipua_call* call = nullptr;
  sipua_dialog* dialog = nullptr;
  if (sipua_call_dialog_find(did, &call, &dialog) != 0 || dialog->dialog == nullptr) return SIPUA_NOTFOUND;
  const osip_dialog* sip = dialog->dialog;
  // The strings are copied, so the ids stay valid after the dialog is gone; a missing tag becomes
  // an empty string.
  auto copy = [](const char* text) { return text != nullptr ? std::string(text) : std::string(); };
  *ids = {copy(sip->call_id), copy(sip->local_tag), copy(sip->remote_tag)};
  return SIPUA_OK;
}

int sipua_call_find_by_replaces(const char* replaces) {
  global_lock.assert_held();
  if (replaces == nullptr) return SIPUA_BADPARAMETER;
  replaces_value value = parse_replaces(replaces);
  // Both tags are required, because a call id alone can belong to several dialogs of a forked
  // call.
  if (value.to_tag.empty() || value.from_tag.empty()) return SIPUA_SYNTAXERROR;
  for (sipua_call* call = sipua_ctx.calls; call != nullptr; call = call->next) {
    for (sipua_dialog* dialog = call->dialogs; dialog != nullptr; dialog = dialog->next) {
      // A record without an osip dialog has no tags to compare and is passed over.
      if (dialog->dialog == nullptr || !names_dialog(dialog->dialog, value)) continue;
      // The first dialog that matches settles the result, even if it is an error. Early-only rules
      // out a dialog that is already confirmed.
      if (dialog->dialog->state == DIALOG_CONFIRMED && value.early_only) return SIPUA_WRONG_STATE;
      // A dialog that is not yet confirmed can be replaced only if we placed the call; one in
      // which we are the called side is refused.
      if (dialog->dialog->state != DIALOG_CONFIRMED && dialog->dialog->type == DIALOG_CALLEE) return SIPUA_BADPARAMETER;
      // The result is the id of the call, not that of the matching dialog.
      return call->cid;
    }
  }
  return SIPUA_NOTFOUND;
}

}  // namespace sipua
