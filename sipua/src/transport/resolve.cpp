// Name resolution through the stack's DNS cache, and whether a transaction's destination could use DNS SRV.
#include <arpa/inet.h>
#include <netdb.h>
#include <strings.h>

#include <cstring>
#include <string>

#include "address/address_discovery.h"
#include "core/sipua_internal.h"

namespace sipua {

namespace {

constexpr int kSipServicePort = -1;

// The walk goes on with the replaced name, so an entry further on may replace it again.
std::string cached_name(const char* host) {
  std::string name = host;
  for (const sipua_dns_cache& cached : sipua_ctx.dns_cache) {
    if (cached.host[0] == '\0' || cached.ip[0] == '\0' || strcasecmp(cached.host, name.c_str()) != 0) continue;
    SIPUA_TRACE(trace_info, "sipua option set: dns cache used:%s -> %s\n", name.c_str(), cached.ip);
    name = cached.ip;
  }
  return name;
}

void trace_results(const addrinfo* results) {
  SIPUA_TRACE(trace_info, "getaddrinfo returned the following addresses:\n");
  for (const addrinfo* result = results; result != nullptr; result = result->ai_next) {
    char host[NI_MAXHOST] = "";
    char service[NI_MAXSERV] = "";
    getnameinfo(result->ai_addr, result->ai_addrlen, host, sizeof host, service, sizeof service,
                NI_NUMERICHOST | NI_NUMERICSERV);
    SIPUA_TRACE(trace_info, "%s port %s\n", host, service);
  }
}

// Where the message is headed, and whether that names its port.
struct srv_target {
  const char* host = nullptr;
  bool explicit_port = false;
};

const char* param_value(osip_list_t* params, const char* name) {
  osip_generic_param_t* param = find_param(params, name);
  return param != nullptr && param->gvalue != nullptr && param->gvalue[0] != '\0' ? param->gvalue : nullptr;
}

srv_target answer_target(osip_via_t* via) {
  srv_target target;
  target.host = param_value(&via->via_params, "maddr");
  if (target.host == nullptr) target.host = param_value(&via->via_params, "received");
  if (target.host == nullptr) target.host = via->host;
  target.explicit_port = param_value(&via->via_params, "rport") != nullptr || via->port != nullptr;
  return target;
}

srv_target request_target(osip_message_t* request) {
  srv_target target;
  osip_route_t* route = nullptr;
  osip_message_get_route(request, 0, &route);
  if (route != nullptr && route->url != nullptr && find_param(&route->url->url_params, "lr") != nullptr) {
    target.host = route->url->host;
    target.explicit_port = route->url->port != nullptr;
    return target;
  }
  osip_uri_t* uri = osip_message_get_uri(request);
  if (uri == nullptr) return target;
  target.host = param_value(&uri->url_params, "maddr");
  if (target.host == nullptr) target.host = uri->host;
  target.explicit_port = uri->port != nullptr;
  return target;
}

bool numeric_host(const char* host) {
  in_addr address{};
  return std::strchr(host, ':') != nullptr || inet_pton(AF_INET, host, &address) == 1;
}

}  // namespace

int sipua_get_addrinfo(addrinfo** result, const char* host, int port, int protocol) {
  if (host == nullptr) return SIPUA_BADPARAMETER;
  std::string name = port == kSipServicePort ? std::string(host) : cached_name(host);
  std::string service = port == kSipServicePort ? "sip" : std::to_string(port);
  addrinfo hints{};
  hints.ai_family = ipv6_enable ? AF_INET6 : AF_INET;
  hints.ai_socktype = protocol == IPPROTO_UDP ? SOCK_DGRAM : SOCK_STREAM;
  hints.ai_protocol = protocol;
  *result = nullptr;
  int error = getaddrinfo(name.c_str(), service.c_str(), &hints, result);
  if (port == kSipServicePort)
    SIPUA_TRACE(trace_info, "SRV resolution with udp-sip-%s\n", name.c_str());
  else
    SIPUA_TRACE(trace_info, "DNS resolution with %s:%i\n", name.c_str(), port);
  if (error != 0 || *result == nullptr) {
    SIPUA_TRACE(trace_error, "getaddrinfo failure. %s:%s (%d)\n", name.c_str(), service.c_str(), error);
    if (*result != nullptr) freeaddrinfo(*result);
    *result = nullptr;
    return SIPUA_UNKNOWN_HOST;
  }
  trace_results(*result);
  return SIPUA_OK;
}

int sipua_get_srv_record(osip_srv_record_t* /*record*/, const char* /*host*/, const char* /*protocol*/) {
  return SIPUA_UNDEFINED_ERROR;
}

int _sipua_srv_lookup(osip_transaction_t* /*transaction*/, osip_message_t* message, osip_srv_record_t* record) {
  osip_via_t* via = nullptr;
  osip_message_get_via(message, 0, &via);
  if (via == nullptr || via->protocol == nullptr) return SIPUA_BADPARAMETER;
  srv_target target = MSG_IS_RESPONSE(message) ? answer_target(via) : request_target(message);
  if (target.host != nullptr && numeric_host(target.host)) return SIPUA_UNKNOWN_HOST;
  if (target.explicit_port) return SIPUA_OK;
  return sipua_get_srv_record(record, target.host, via->protocol);
}

}  // namespace sipua
