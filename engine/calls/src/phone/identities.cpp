// The identity list: a list of nodes, searched by id, registration id or position.
#include "engine/calls/identities.h"

#include <cstring>
#include <iterator>

#include "common/annotated_mutex.h"
#include "sipua/sipua.h"

namespace engine {
namespace {

constexpr int kRegistered = 1;

// One mutex covers the nodes and the id counter. The counter only grows and is not reset when the
// list is cleared, so the id of a removed node is not given to a later one.
struct identity_list {
  tvx::Mutex lock;
  std::list<jidentity> nodes GUARDED_BY(lock);
  int last_id GUARDED_BY(lock) = 0;
};

// Built on first use, which the language makes safe when several threads arrive together.
identity_list& identities() {
  static identity_list list;
  return list;
}

// Both parts are needed: a node given a negative rid stops counting as registered even while its
// ref still says 1.
bool is_registered(const jidentity& node) { return node.rid >= 0 && node.ref == kRegistered; }

bool empty_text(const char* text) { return text == nullptr || text[0] == '\0'; }

// The node matching the value by the index kind, among the kinds the lookup allows.
jidentity* find_node(identity_list& list, int value, int index_kind, bool by_rid_allowed)
    EXCLUSIVE_LOCKS_REQUIRED(list.lock) {
  // Positions count from 0 in list order, so removing a node moves each later one down by one. An
  // id stays with its node. A search by rid where the caller does not allow it matches nothing,
  // whatever the value.
  int position = 0;
  for (jidentity& node : list.nodes) {
    if ((index_kind == JIDENTITY_BY_ID && node.id == value) ||
        (index_kind == JIDENTITY_BY_RID && by_rid_allowed && node.rid == value) ||
        (index_kind == JIDENTITY_BY_POSITION && position == value))
      return &node;
    ++position;
  }
  return nullptr;
}

jidentity* first_with_user(identity_list& list, const char* username) EXCLUSIVE_LOCKS_REQUIRED(list.lock) {
  for (jidentity& node : list.nodes)
    if (node.username == username) return &node;
  return nullptr;
}

// Shared body of the text getters. The field function must return a reference: the result points
// into the node's own string, so the caller must not free it, and it lasts only while that node
// and text stay unchanged. Null means no match, or a node that is not registered where that is
// required; an empty field gives "" instead.
template <typename Field>
const char* text_of(int value, int index_kind, bool by_rid_allowed, bool registered_only, Field field) {
  identity_list& list = identities();
  tvx::MutexLock guard(list.lock);
  jidentity* node = find_node(list, value, index_kind, by_rid_allowed);
  if (node == nullptr || (registered_only && !is_registered(*node))) return nullptr;
  return field(*node).c_str();
}

// Id or position of the first node that passes the test, -1 when none.
template <typename Test>
int id_or_position(int index_kind, Test passes) {
  identity_list& list = identities();
  tvx::MutexLock guard(list.lock);
  int position = 0;
  for (const jidentity& node : list.nodes) {
    // Position 0 is a valid find, so callers must test for -1 and not for zero. Ids start at 1.
    if (passes(node)) return index_kind == JIDENTITY_BY_POSITION ? position : node.id;
    ++position;
  }
  return -1;
}

}  // namespace

// Takes a copy of the template. An id is used up even when the user name or password is empty, but
// then no node is stored: if the first load has no password it returns 1, lookups of id 1 find
// nothing, and the next load gets 2.
int jidentity_load_ident(const jidentity* node_template) {
  if (node_template == nullptr) return -1;
  identity_list& list = identities();
  tvx::MutexLock guard(list.lock);
  int id = ++list.last_id;
  if (node_template->username.empty() || node_template->passwd.empty()) return id;
  list.nodes.push_back(*node_template);
  // Replaces whatever id the template carried, so the stored node matches the id returned.
  list.nodes.back().id = id;
  return id;
}

void jidentity_unload(int value, int index_kind) {
  identity_list& list = identities();
  tvx::MutexLock guard(list.lock);
  // A negative value empties the whole list, whatever the index kind, so an unset id or rid must
  // not be passed in to mean "nothing".
  if (value < 0) {
    list.nodes.clear();
    return;
  }
  jidentity* node = find_node(list, value, index_kind, true);
  if (node == nullptr) return;
  // Compares addresses, not values, so just the node found goes, even when another one has the
  // same rid.
  list.nodes.remove_if([node](const jidentity& candidate) { return &candidate == node; });
}

int jidentity_clear() {
  {
    // The inner block lets go of the list's mutex before the stack's lock is taken, so the two are
    // not held together here.
    identity_list& list = identities();
    tvx::MutexLock guard(list.lock);
    list.nodes.clear();
  }
  if (sipua::sipua_lock() == sipua::SIPUA_OK) {
    sipua::sipua_clear_authentication_info();
    sipua::sipua_unlock();
  }
  return 0;
}

// Works in two steps: copy the account's texts under the list's mutex, then give the copies to the
// stack under its own lock. The result is -1 for an empty argument or an unknown user, and 0
// otherwise, including when there is no password to give or the stack's lock was not obtained.
int jidentity_add_authentication_info(const char* username, const char* second, const char* realm) {
  if (empty_text(username) || empty_text(second) || empty_text(realm)) return -1;
  std::string user, auth_user, password;
  {
    identity_list& list = identities();
    tvx::MutexLock guard(list.lock);
    jidentity* node = first_with_user(list, username);
    if (node == nullptr) return -1;
    // The realm is remembered before the password test, so a node without a password still learns
    // it.
    if (node->realm != realm) node->realm = realm;
    if (node->passwd.empty()) return 0;
    user = node->username;
    // The plain user name stands in when the account has no separate authentication name.
    auth_user = node->auth_username.empty() ? node->username : node->auth_username;
    password = node->passwd;
  }
  if (sipua::sipua_lock() == sipua::SIPUA_OK) {
    sipua::sipua_add_authentication_info(user.c_str(), auth_user.c_str(), password.c_str(), nullptr, realm);
    sipua::sipua_unlock();
  }
  return 0;
}

const char* jidentity_get_registrar(int value, int index_kind) {
  return text_of(value, index_kind, false, false, [](jidentity& node) -> std::string& { return node.registrar; });
}

const char* jidentity_get_identity(int value, int index_kind) {
  return text_of(value, index_kind, false, false, [](jidentity& node) -> std::string& { return node.identity; });
}

jidentity* jidentity_get_jidentity(int value, int index_kind) {
  identity_list& list = identities();
  tvx::MutexLock guard(list.lock);
  return find_node(list, value, index_kind, false);
}

const char* jidentity_get_route(int value, int index_kind) {
  return text_of(value, index_kind, true, false, [](jidentity& node) -> std::string& { return node.route; });
}

const char* jidentity_get_userid(int value, int index_kind) {
  return text_of(value, index_kind, true, true, [](jidentity& node) -> std::string& { return node.userid; });
}

const char* jidentity_get_accpwd(int value, int index_kind) {
  return text_of(value, index_kind, true, true, [](jidentity& node) -> std::string& { return node.accpwd; });
}

// The answer is a pointer used as yes or no: the route's text when registered, else null. A
// registered node with an empty route still gives a non-null "".
const char* jidentity_is_registered(int value, int index_kind) {
  return text_of(value, index_kind, false, true, [](jidentity& node) -> std::string& { return node.route; });
}

// A null userid matches any user, and registered_only 0 accepts unregistered nodes too. Which
// number comes back, id or position, depends on index_kind.
int jidentity_find_id(const char* route, int index_kind, const char* userid, int registered_only) {
  if (route == nullptr) return -1;
  return id_or_position(index_kind, [&](const jidentity& node) {
    return node.route == route && (userid == nullptr || node.userid == userid) &&
           (registered_only == 0 || is_registered(node));
  });
}

int jidentity_find_registered(int index_kind) { return id_or_position(index_kind, is_registered); }

// The node is looked up by id or position only, since the rid is the value being assigned here.
// Null when there is no such node.
jidentity* jidentity_set_reg_id(int value, int rid, int index_kind) {
  identity_list& list = identities();
  tvx::MutexLock guard(list.lock);
  jidentity* node = find_node(list, value, index_kind, false);
  if (node != nullptr) node->rid = rid;
  return node;
}

// Returns the status passed in whether or not a node has the rid, so the result does not tell if
// anything changed.
int jidentity_set_reg_status(int rid, int status) {
  identity_list& list = identities();
  tvx::MutexLock guard(list.lock);
  jidentity* node = find_node(list, rid, JIDENTITY_BY_RID, true);
  if (node != nullptr) node->ref = status;
  return status;
}

const std::list<jidentity>& jidentity_get() { return identities().nodes; }

int jidentity_count() {
  identity_list& list = identities();
  tvx::MutexLock guard(list.lock);
  return static_cast<int>(list.nodes.size());
}

int jidentity_count_registered() {
  identity_list& list = identities();
  tvx::MutexLock guard(list.lock);
  int registered = 0;
  for (const jidentity& node : list.nodes)
    if (is_registered(node)) ++registered;
  return registered;
}

// Marks each registered node whose route is exactly the server's text, as several accounts can
// share one server.
void jidentity_set_subscription_support(const char* server, int flag) {
  if (server == nullptr) return;
  identity_list& list = identities();
  tvx::MutexLock guard(list.lock);
  for (jidentity& node : list.nodes)
    if (is_registered(node) && node.route == server) node.subscription_support = flag;
}

// 0 is returned both for a server marked as not supporting subscriptions and for one that no
// registered node uses.
int jidentity_get_subscription_support(const char* server) {
  if (server == nullptr) return 0;
  identity_list& list = identities();
  tvx::MutexLock guard(list.lock);
  for (const jidentity& node : list.nodes)
    if (is_registered(node) && node.route == server) return node.subscription_support;
  return 0;
}

jidentity* jidentity_for_user(const char* username) {
  if (username == nullptr) return nullptr;
  identity_list& list = identities();
  tvx::MutexLock guard(list.lock);
  return first_with_user(list, username);
}

}  // namespace engine
