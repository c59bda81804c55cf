// Transaction keys: a server transaction is its branch, the sent-by of the top Via and its method; a client
// transaction its branch and the CSeq method.
#include "transaction/transaction_keys.h"

#include <cstring>
#include <initializer_list>
#include <string_view>

#include "core/sipua_internal.h"

namespace sipua {

namespace {

constexpr char kMagicCookie[] = "z9hG4bK";

const char* text_or_empty(const char* text) { return text != nullptr ? text : ""; }

// Only RFC 3261 branches are unique enough to stand for their transaction.
const char* usable_branch(osip_via_t* via) {
  if (via == nullptr) return nullptr;
  osip_generic_param_t* branch = find_param(&via->via_params, "branch");
  if (branch == nullptr || branch->gvalue == nullptr) return nullptr;
  return std::strncmp(branch->gvalue, kMagicCookie, sizeof kMagicCookie - 1) == 0 ? branch->gvalue : nullptr;
}

// Keys are made for every received message: one allocation each, not one per part.
std::string joined(std::initializer_list<std::string_view> parts) {
  size_t length = 0;
  for (std::string_view part : parts) length += part.size();
  std::string text;
  text.reserve(length);
  for (std::string_view part : parts) text.append(part);
  return text;
}

// An ACK belongs to its INVITE.
std::string server_key(const char* branch, const osip_via_t* via, const char* method) {
  if (std::strcmp(method, "ACK") == 0) method = "INVITE";
  return joined({"s", branch, "\n", text_or_empty(via->host), ":", text_or_empty(via->port), "\n", method});
}

std::string client_key(const char* branch, const char* method) { return joined({"c", branch, "\n", method}); }

}  // namespace

std::string key_of_transaction(const osip_transaction_t* transaction) {
  const char* branch = usable_branch(transaction->topvia);
  if (branch == nullptr || transaction->cseq == nullptr || transaction->cseq->method == nullptr) return {};
  bool server = transaction->ctx_type == IST || transaction->ctx_type == NIST;
  if (server) return server_key(branch, transaction->topvia, transaction->cseq->method);
  return client_key(branch, transaction->cseq->method);
}

std::string key_of_message(osip_message_t* message) {
  auto* via = static_cast<osip_via_t*>(osip_list_get(&message->vias, 0));
  const char* branch = usable_branch(via);
  if (branch == nullptr || message->cseq == nullptr || message->cseq->method == nullptr) return {};
  if (MSG_IS_REQUEST(message)) return server_key(branch, via, message->cseq->method);
  return client_key(branch, message->cseq->method);
}

}  // namespace sipua
