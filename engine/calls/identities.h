// The call engine's list of SIP identities with per-identity settings (registration, credentials, presence support,
// RTP port). Nothing in the program loads an identity, so the lookups that run find nothing.
//
// Ownership: the list owns its nodes and their texts; a node handed out stays valid until it is unloaded.
// Locks: the list has a lock of its own. jidentity_clear and jidentity_add_authentication_info take the stack's
// global lock, so the caller must not hold it; the others do not touch it.
#pragma once

#include <list>
#include <string>

namespace engine {

struct jidentity {
  int id;
  int rid;  // the stack's registration id; negative: not registered
  int ref;  // registration status, 1 = registered
  int subscription_support;
  std::string identity;
  std::string registrar;
  std::string route;  // the identity's server
  std::string unused_text;
  std::string realm;
  std::string username;
  std::string userid;
  std::string accpwd;
  std::string passwd;
  std::string auth_username;  // given to the credential store; the user name when empty
  int rtp_port;
};

// Index kinds of the lookups.
enum jidentity_index : int {
  JIDENTITY_BY_ID = 1,
  JIDENTITY_BY_RID = 2,
  JIDENTITY_BY_POSITION = 3,
};

// Copies the template into a new node, linked at the tail when it has a user name and a password: its id, or -1
// without a template.
int jidentity_load_ident(const jidentity* node_template);
// Removes the first node matching the value by the index kind; a negative value removes every node.
void jidentity_unload(int value, int index_kind);
// Empties the list and the stack's credential store: 0.
int jidentity_clear();
// Stores the realm on the node of the user and gives its credentials to the stack: 0, -1 when an argument is missing
// or empty or no node has the user.
int jidentity_add_authentication_info(const char* username, const char* second, const char* realm);

// Lookups: the node's text, or null when no node matches (kinds as listed for each).
const char* jidentity_get_registrar(int value, int index_kind);  // 1, 3
const char* jidentity_get_identity(int value, int index_kind);   // 1, 3
jidentity* jidentity_get_jidentity(int value, int index_kind);   // 1, 3
const char* jidentity_get_route(int value, int index_kind);      // 1, 2, 3
// Only for a registered node (rid not negative, status 1).
const char* jidentity_get_userid(int value, int index_kind);     // 1, 2, 3
const char* jidentity_get_accpwd(int value, int index_kind);     // 1, 2, 3
const char* jidentity_is_registered(int value, int index_kind);  // 1, 3: the route
// Id (kind 1) or position (kind 3) of the first node with the route (and user id when given, registered when asked),
// -1 when none.
int jidentity_find_id(const char* route, int index_kind, const char* userid, int registered_only);
int jidentity_find_registered(int index_kind);
jidentity* jidentity_set_reg_id(int value, int rid, int index_kind);
int jidentity_set_reg_status(int rid, int status);
const std::list<jidentity>& jidentity_get();
int jidentity_count();
int jidentity_count_registered();
// Sets the flag on every registered node of the server.
void jidentity_set_subscription_support(const char* server, int flag);
int jidentity_get_subscription_support(const char* server);
// The first node whose user name equals the text exactly, or null.
jidentity* jidentity_for_user(const char* username);

}  // namespace engine
