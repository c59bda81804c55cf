// NDNS: the query "_sip._udp.<domain>" of class IN and type SRV through a resolver state of its own (thread-safe).
#include "phone/ndns.h"

#include <arpa/nameser.h>
#include <resolv.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace phone {

namespace {

constexpr std::size_t kMaxQueryName = 511;

std::mutex servers_mutex;
std::vector<sockaddr_in> dns_servers;  // guarded by servers_mutex

void apply_dns_servers(res_state state) {
  std::lock_guard lock(servers_mutex);
  if (dns_servers.empty()) return;
  int count = std::min<int>(static_cast<int>(dns_servers.size()), MAXNS);
  for (int i = 0; i < count; ++i) state->nsaddr_list[i] = dns_servers[i];
  state->nscount = count;
}

// Closes the resolver state on every path once it was initialised.
class Resolver {
 public:
  Resolver() : ready_(res_ninit(&state_) == 0) {
    if (ready_) apply_dns_servers(&state_);
  }
  ~Resolver() {
    if (ready_) res_nclose(&state_);
  }
  Resolver(const Resolver&) = delete;
  Resolver& operator=(const Resolver&) = delete;

  // The answer's length, at most the buffer's (the resolver reports the whole length of a longer answer), or -1.
  int search(const std::string& name, unsigned char* answer, int size) {
    if (!ready_) return -1;
    int length = res_nsearch(&state_, name.c_str(), ns_c_in, ns_t_srv, answer, size);
    return std::min(length, size);
  }

 private:
  struct __res_state state_ {};
  bool ready_;
};

}  // namespace

void set_dns_servers(std::vector<sockaddr_in> servers) {
  std::lock_guard lock(servers_mutex);
  dns_servers = std::move(servers);
}

int NDNS::FindServer(const char* domain, char* answer, std::size_t length) {
  if (answer != nullptr && length > 0) std::memset(answer, 0, length);
  if (domain == nullptr || answer == nullptr || length == 0) return -1;
  std::string query = ("_sip._udp." + std::string(domain)).substr(0, kMaxQueryName);
  unsigned char message[kAnswerSize];
  Resolver resolver;
  int received = resolver.search(query, message, sizeof message);
  if (received <= 0) return -1;
  char target[kTargetSize];
  int parsed = DnsParseAnswer(ns_c_in, ns_t_srv, message, received, target, domain);
  if (parsed <= 0) return parsed;
  std::snprintf(answer, length, "%s", target);
  return 1;
}

}  // namespace phone
