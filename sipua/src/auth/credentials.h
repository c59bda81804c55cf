// The credential store: user names, passwords or HA1 hashes, realms. The context owns the records; all of it runs
// under the stack's global lock.
#pragma once

#include "core/lock.h"

namespace sipua {

// Texts are kept whole; an empty realm stands for any realm.
struct sipua_authinfo {
  char* username;  // the From user the credential is for, compared ignoring case
  char* userid;    // authentication user name put into the digest
  char* passwd;    // empty when ha1 is stored instead
  char* ha1;       // empty when a password is stored
  char* realm;
  sipua_authinfo* parent;
  sipua_authinfo* next;
};

// A credential for the same user and realm replaces the stored one. 0, -2 without user, userid or secret, -4.
int sipua_add_authentication_info(const char* username, const char* userid, const char* passwd, const char* ha1,
                                  const char* realm) EXCLUSIVE_LOCKS_REQUIRED(global_lock);
void sipua_clear_authentication_info() EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// The user's credential for the realm (quotes and case ignored), else the user's one for any realm, else null.
// A null realm takes the user's newest credential. The store keeps the record.
sipua_authinfo* sipua_find_authentication_info(const char* username, const char* realm)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock);

}  // namespace sipua
