// The nonce cache: the last challenge per Call-ID and realm, so that later requests of the same call,
// registration or subscription carry credentials without waiting for a new challenge.
#include <strings.h>

#include "auth/auth.h"
#include "core/sipua_internal.h"

namespace sipua {

namespace {

bool in_use(const sipua_nonce_entry& entry) { return entry.call_id != nullptr; }

void clear(sipua_nonce_entry& entry) {
  osip_free(entry.call_id);
  if (entry.challenge != nullptr) osip_www_authenticate_free(entry.challenge);
  entry = sipua_nonce_entry{};
}

sipua_nonce_entry* entry_for(const char* call_id, osip_www_authenticate_t* challenge)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  const char* realm = osip_www_authenticate_get_realm(challenge);
  for (sipua_nonce_entry& entry : sipua_ctx.nonces)
    if (in_use(entry) && strcasecmp(entry.call_id, call_id) == 0 &&
        same_realm(osip_www_authenticate_get_realm(entry.challenge), realm))
      return &entry;
  return nullptr;
}

sipua_nonce_entry* free_entry() EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  for (sipua_nonce_entry& entry : sipua_ctx.nonces)
    if (!in_use(entry)) return &entry;
  return nullptr;
}

// The entry's new challenge, client nonce and count; false (nothing changed) when a copy cannot be made.
bool take_challenge(sipua_nonce_entry& entry, osip_www_authenticate_t* challenge, int code) {
  osip_www_authenticate_t* copy = nullptr;
  char cnonce[kClientNonceDigits + 1];
  if (new_client_nonce(cnonce) != 0 || osip_www_authenticate_clone(challenge, &copy) != 0) return false;
  if (entry.challenge != nullptr) osip_www_authenticate_free(entry.challenge);
  entry.challenge = copy;
  copy_text(entry.cnonce, cnonce);
  entry.nonce_count = 1;
  entry.answer_code = code;
  return true;
}

}  // namespace

int _sipua_store_nonce(const char* call_id, osip_www_authenticate_t* challenge, int code) {
  if (call_id == nullptr || call_id[0] == '\0' || challenge == nullptr || (code != 401 && code != 407))
    return SIPUA_BADPARAMETER;
  sipua_nonce_entry* entry = entry_for(call_id, challenge);
  if (entry == nullptr) {
    entry = free_entry();
    if (entry == nullptr) {
      SIPUA_TRACE(trace_error, "Compile with higher MAX_SIPUA_HTTP_AUTH value (current=%i)\n", MAX_SIPUA_HTTP_AUTH);
      return SIPUA_UNDEFINED_ERROR;
    }
    entry->call_id = osip_strdup(call_id);
    if (entry->call_id == nullptr) return SIPUA_OK;
  }
  // Without a copy the entry would answer a challenge it no longer holds: it is forgotten instead.
  if (!take_challenge(*entry, challenge, code)) clear(*entry);
  return SIPUA_OK;
}

int _sipua_delete_nonce(const char* call_id) {
  if (call_id == nullptr) return SIPUA_NOTFOUND;
  int deleted = 0;
  for (sipua_nonce_entry& entry : sipua_ctx.nonces) {
    if (!in_use(entry) || strcasecmp(entry.call_id, call_id) != 0) continue;
    clear(entry);
    ++deleted;
  }
  return deleted > 0 ? SIPUA_OK : SIPUA_NOTFOUND;
}

void free_nonces() {
  for (sipua_nonce_entry& entry : sipua_ctx.nonces)
    if (in_use(entry)) clear(entry);
}

}  // namespace sipua
