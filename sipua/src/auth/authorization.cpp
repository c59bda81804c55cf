// Authorization and Proxy-Authorization headers for requests, and the Via branch of resent requests.
#include "auth/authorization.h"

#include <strings.h>

#include <cstdio>

#include "auth/auth.h"
#include "auth/credentials.h"
#include "common/osip_list_range.h"
#include "core/sipua_internal.h"

namespace sipua {

namespace {

// Adds credentials to an outgoing request and renews the branch of its top Via. The facts needed
// from the request are gathered once, then one of two paths runs: challenges in an answer are met
// with new client nonces and may be cached, or, without an answer, the cached challenges of the
// same Call-ID are met again with a higher nonce count. Both paths end in the same step, which
// looks up the credential, builds the header and puts it in the request. The cache sits in the
// shared context, so the global lock must be held.
constexpr int kWwwChallenge = 401;
constexpr int kProxyChallenge = 407;

// The URI and Call-ID are copies, but user and method point into the request, so the facts must
// not outlive it or a change to those fields.
struct request_facts {
  std::string uri;
  std::string call_id;
  const char* user;
  const char* method;
};

// Fails when a part the digest or the credential lookup needs is absent. A missing Call-ID is no
// failure: call_id is then empty.
bool request_facts_of(osip_message_t* request, request_facts& facts) {
  if (request->from == nullptr || request->from->url == nullptr || request->from->url->username == nullptr ||
      request->req_uri == nullptr || request->sip_method == nullptr)
    return false;
  char* uri = nullptr;
  if (osip_uri_to_str(request->req_uri, &uri) != 0) return false;
  facts.uri = uri;
  osip_free(uri);
  facts.call_id = call_id_text(request);
  facts.user = request->from->url->username;
  facts.method = request->sip_method;
  return true;
}

// REGISTER, INVITE and SUBSCRIBE start a Call-ID that later requests reuse, as does any request inside a dialog.
bool later_requests_follow(const osip_message_t* request) {
  const char* method = request->sip_method;
  if (strcasecmp(method, "REGISTER") == 0 || strcasecmp(method, "INVITE") == 0 || strcasecmp(method, "SUBSCRIBE") == 0)
    return true;
  // A To tag marks a request inside a dialog: a BYE with one counts, an OPTIONS without one does
  // not.
  return request->to != nullptr && find_param(&request->to->gen_params, "tag") != nullptr;
}

sipua_authinfo* credential_for(const request_facts& facts, const osip_www_authenticate_t* challenge)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  // A challenge without a realm is looked up under the empty realm, so neither the search nor the
  // trace gets a null text.
  const char* realm = challenge->realm != nullptr ? challenge->realm : "";
  sipua_authinfo* credential = sipua_find_authentication_info(facts.user, realm);
  if (credential == nullptr)
    SIPUA_TRACE(trace_detail, "authinfo: No authentication found for %s %s\n", facts.user, realm);
  return credential;
}

// Adds one header answering the challenge, as Authorization (401) or Proxy-Authorization (407).
int add_answer(osip_message_t* request, const request_facts& facts, osip_www_authenticate_t* challenge, int code,
               const char* cnonce, int nc) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  // The credential is looked up anew for each challenge, because two challenges may name different
  // realms.
  sipua_authinfo* credential = credential_for(facts, challenge);
  if (credential == nullptr) return SIPUA_NOTFOUND;
  osip_authorization_t* header = nullptr;
  int result = 0;
  // The proxy header types of osip are aliases of the plain ones, so one challenge pointer and one
  // header variable serve both branches.
  if (code == kWwwChallenge) {
    result = __sipua_create_authorization_header(challenge, facts.uri.c_str(), credential->userid, credential->passwd,
                                                 credential->ha1, &header, facts.method, cnonce, nc);
  } else {
    SIPUA_TRACE(trace_info, "authinfo: %s\n", credential->username);
    result =
        __sipua_create_proxy_authorization_header(challenge, facts.uri.c_str(), credential->userid, credential->passwd,
                                                  credential->ha1, &header, facts.method, cnonce, nc);
  }
  if (result != 0) return result;
  osip_list_t* headers = code == kWwwChallenge ? &request->authorizations : &request->proxy_authorizations;
  // Position -1 appends. On success the list owns the header; on failure it is still ours and must
  // be freed here.
  if (osip_list_add(headers, header, -1) < 0) {
    osip_authorization_free(header);
    return SIPUA_NOMEM;
  }
  // osip may keep the printed form of a message; this makes it print the request again, with the
  // new header in it.
  osip_message_force_update(request);
  return SIPUA_OK;
}

// Stops at the first failure; headers added for earlier challenges then stay in the request.
int answer_challenges(osip_message_t* request, const request_facts& facts, osip_list_t* challenges, int code)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  for (osip_www_authenticate_t* challenge : elements_of<osip_www_authenticate_t>(challenges)) {
    char cnonce[kClientNonceDigits + 1];
    int result = new_client_nonce(cnonce);
    if (result == 0) result = add_answer(request, facts, challenge, code, cnonce, 1);
    if (result != 0) return result;
    // Reached only after the challenge was answered. The result is not looked at, so a full cache
    // does not fail the request being sent.
    if (later_requests_follow(request)) _sipua_store_nonce(facts.call_id.c_str(), challenge, code);
  }
  return SIPUA_OK;
}

int answer_cached_challenges(osip_message_t* request, const request_facts& facts)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  // One Call-ID can have entries for several realms, so the walk goes on after a match. When
  // nothing matches, the request is left as it was and the result is still 0.
  for (sipua_nonce_entry& entry : sipua_ctx.nonces) {
    if (entry.call_id == nullptr || strcasecmp(entry.call_id, facts.call_id.c_str()) != 0) continue;
    // Raised before use: the entry is stored with count 1, which stands for the first answer, so
    // the first reuse sends 2.
    ++entry.nonce_count;
    int result = add_answer(request, facts, entry.challenge, entry.answer_code, entry.cnonce, entry.nonce_count);
    if (result != 0) return result;
  }
  return SIPUA_OK;
}

}  // namespace

// This text is also the key of the nonce cache, so storing and searching must both take it from
// here.
std::string call_id_text(const osip_message_t* message) {
  char* text = nullptr;
  if (message->call_id == nullptr || osip_call_id_to_str(message->call_id, &text) != 0) return "";
  std::string value(text);
  osip_free(text);
  return value;
}

int sipua_add_authentication_information(osip_message_t* request, osip_message_t* answer) {
  request_facts facts;
  if (request == nullptr || !request_facts_of(request, facts)) {
    SIPUA_TRACE(trace_detail, "authinfo: Invalid message\n");
    return SIPUA_BADPARAMETER;
  }
  if (answer == nullptr) return answer_cached_challenges(request, facts);
  if (osip_list_size(&answer->www_authenticates) <= 0 && osip_list_size(&answer->proxy_authenticates) <= 0) {
    SIPUA_TRACE(trace_detail, "authinfo: No WWW-Authenticate or Proxy-Authenticate\n");
    return SIPUA_SYNTAXERROR;
  }
  // WWW-Authenticate challenges go first; the proxy ones are tried only if all of those were
  // answered.
  int result = answer_challenges(request, facts, &answer->www_authenticates, kWwwChallenge);
  if (result == 0) result = answer_challenges(request, facts, &answer->proxy_authenticates, kProxyChallenge);
  return result;
}

int sipua_update_top_via(osip_message_t* message) {
  osip_via_t* via = message != nullptr ? static_cast<osip_via_t*>(osip_list_get(&message->vias, 0)) : nullptr;
  if (via == nullptr) {
    SIPUA_TRACE(trace_error, "missing via in SIP message\n");
    return SIPUA_SYNTAXERROR;
  }
  osip_generic_param_t* branch = find_param(&via->via_params, "branch");
  if (branch == nullptr || branch->gvalue == nullptr) {
    SIPUA_TRACE(trace_error, "missing branch parameter via in SIP message\n");
    return SIPUA_SYNTAXERROR;
  }
  // The prefix takes 7 characters and a 32-bit number at most 10, so with the zero byte 18 of the
  // 32 are used. The prefix is the RFC 3261 mark of a branch that identifies its transaction, so a
  // resent request needs a new number to count as a new one.
  char value[32];
  std::snprintf(value, sizeof value, "z9hG4bK%u", osip_build_random_number());
  osip_free(branch->gvalue);
  branch->gvalue = osip_strdup(value);
  return branch->gvalue != nullptr ? SIPUA_OK : SIPUA_NOMEM;
}

}  // namespace sipua
