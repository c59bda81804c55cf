// The credential store and its lookup by user and realm.
#include "auth/credentials.h"

#include <strings.h>

#include <string>

#include "auth/auth.h"
#include "core/linked_records.h"
#include "core/sipua_internal.h"

namespace sipua {

namespace {

// Keeps the credentials in a linked list that starts in the context, newest first. Adding one
// builds a complete record of its own copies, then drops the records it replaces and links the new
// one at the front. Lookup depends on that order, because it walks from the front and settles on
// the first record that fits.
bool empty(const char* text) { return text == nullptr || text[0] == '\0'; }

// Removes one pair of quotes, and only when both are there. The size check matters for a lone
// quote, which is front and back at once and would make size() - 2 wrap around.
std::string without_quotes(const char* text) {
  std::string value(text != nullptr ? text : "");
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') return value.substr(1, value.size() - 2);
  return value;
}

// Null is stored as an empty text, so lookup can read realm[0] without a null check.
char* copy_or_empty(const char* text) { return osip_strdup(text != nullptr ? text : ""); }

// Also takes a record whose copies partly failed: it was zeroed first, so the missing texts are
// null.
void free_record(sipua_authinfo* record) {
  osip_free(record->username);
  osip_free(record->userid);
  osip_free(record->passwd);
  osip_free(record->ha1);
  osip_free(record->realm);
  osip_free(record);
}

void remove_same(const char* username, const char* realm) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  for (sipua_authinfo *record = sipua_ctx.credentials, *next = nullptr; record != nullptr; record = next) {
    // Read before the record is freed, since the loop goes on from it.
    next = record->next;
    if (strcasecmp(record->username, username) != 0 || !same_realm(record->realm, realm)) continue;
    unlink(sipua_ctx.credentials, record);
    free_record(record);
  }
}

}  // namespace

int sipua_add_authentication_info(const char* username, const char* userid, const char* passwd, const char* ha1,
                                  const char* realm) {
  if (empty(username) || empty(userid) || (empty(passwd) && empty(ha1))) return SIPUA_BADPARAMETER;
  auto* record = static_cast<sipua_authinfo*>(osip_malloc(sizeof(sipua_authinfo)));
  if (record == nullptr) return SIPUA_NOMEM;
  *record = sipua_authinfo{};
  record->username = osip_strdup(username);
  record->userid = osip_strdup(userid);
  // A password wins over a hash given with it.
  record->passwd = copy_or_empty(empty(passwd) ? nullptr : passwd);
  // Just one of passwd and ha1 ends up filled, so a reader can tell by the empty one which kind of
  // secret is stored.
  record->ha1 = copy_or_empty(empty(passwd) ? ha1 : nullptr);
  record->realm = copy_or_empty(without_quotes(realm).c_str());
  if (record->username == nullptr || record->userid == nullptr || record->passwd == nullptr || record->ha1 == nullptr ||
      record->realm == nullptr) {
    free_record(record);
    return SIPUA_NOMEM;
  }
  // Old records go only after every copy has succeeded, so running out of memory leaves the stored
  // credential in place.
  remove_same(username, realm);
  link_first(sipua_ctx.credentials, record);
  return SIPUA_OK;
}

void sipua_clear_authentication_info() {
  while (sipua_authinfo* record = sipua_ctx.credentials) {
    unlink(sipua_ctx.credentials, record);
    free_record(record);
  }
}

sipua_authinfo* sipua_find_authentication_info(const char* username, const char* realm) {
  if (username == nullptr) return nullptr;
  sipua_authinfo* any_realm = nullptr;
  for (sipua_authinfo* record = sipua_ctx.credentials; record != nullptr; record = record->next) {
    if (realm != nullptr) SIPUA_TRACE(trace_detail_more, "INFO: authinfo: %s %s\n", realm, record->realm);
    if (strcasecmp(record->username, username) != 0) continue;
    if (realm == nullptr) return record;
    if (record->realm[0] == '\0') {
      // The search goes on after this, because an older record with the exact realm still beats a
      // newer one for any realm. Among several for any realm, the newest is kept.
      if (any_realm == nullptr) any_realm = record;
    } else if (same_realm(record->realm, realm)) {
      return record;
    }
  }
  return any_realm;
}

}  // namespace sipua
