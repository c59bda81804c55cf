// What the request builder tests share: a running stack whose local address is fixed, and message texts.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <cstring>
#include <regex>
#include <string>

#include "address/nat_tables.h"
#include "address/route_lookup.h"
#include "core/sipua_internal.h"
#include "peers/sip_text.h"
#include "request/request_builders.h"
#include "request/request_common.h"
#include "support/parsed_message.h"
#include "support/stack_fixture.h"

namespace sipua_test {

// The host's routes differ from machine to machine; these answer every route and probe with one address.
inline constexpr const char* kLocalAddress = "192.0.2.7";
inline constexpr const char* kLocalIpv6Address = "2001:db8::7";

inline bool fixed_route_source(in_addr /*destination*/, in_addr* source) {
  return inet_pton(AF_INET, kLocalAddress, source) == 1;
}

inline bool fixed_connected_source(const sockaddr* destination, socklen_t /*length*/, sockaddr_storage* own) {
  *own = sockaddr_storage{};
  own->ss_family = destination->sa_family;
  if (destination->sa_family == AF_INET6)
    return inet_pton(AF_INET6, kLocalIpv6Address, &reinterpret_cast<sockaddr_in6*>(own)->sin6_addr) == 1;
  return inet_pton(AF_INET, kLocalAddress, &reinterpret_cast<sockaddr_in*>(own)->sin_addr) == 1;
}

inline int no_interface_list(ifaddrs** /*list*/) { return -1; }
inline void free_no_interface_list(ifaddrs* /*list*/) {}

inline const sipua::route_layer kFixedRoutes{fixed_route_source, fixed_connected_source, no_interface_list,
                                             free_no_interface_list};

// A running stack on UDP 127.0.0.1 that advertises kLocalAddress; the NAT tables are emptied afterwards.
class RequestFixture : public StackFixture {
 protected:
  void SetUp() override {
    sipua::set_route_layer(&kFixedRoutes);
    StackFixture::SetUp();
  }
  void TearDown() override {
    StackFixture::TearDown();
    sipua::set_route_layer(nullptr);
    sipua::PORT_Init();
    sipua::STUN_Init();
  }
  std::string port_text() const { return std::to_string(stack_port()); }
  std::string local_host_port() const { return std::string(kLocalAddress) + ":" + port_text(); }
};

inline std::string header_of(osip_message_t* message, std::string_view name) {
  return peers::header_value(text_of(message), name).value_or("");
}

inline int count_headers(const std::string& text, const std::string& name) {
  int count = 0;
  for (size_t at = text.find("\r\n" + name + ": "); at != std::string::npos;
       at = text.find("\r\n" + name + ": ", at + 1))
    ++count;
  return count;
}

// The top Via as printed.
inline std::string top_via_of(osip_message_t* message) {
  auto* via = static_cast<osip_via_t*>(osip_list_get(&message->vias, 0));
  char* text = nullptr;
  if (via == nullptr || osip_via_to_str(via, &text) != 0) return "";
  std::string result = text;
  osip_free(text);
  return result;
}

// The text with its random values (branch, tags, Call-ID number) replaced by fixed marks.
inline std::string normalized(const std::string& text) {
  std::string result = std::regex_replace(text, std::regex("branch=z9hG4bK[0-9]+"), "branch=z9hG4bK<branch>");
  result = std::regex_replace(result, std::regex(";tag=[0-9]+"), ";tag=<tag>");
  return std::regex_replace(result, std::regex("Call-ID: [0-9]+\r\n"), "Call-ID: <call-id>\r\n");
}

// Digits only, and the value fits an unsigned 32-bit number.
inline bool is_random_number_text(const std::string& text) {
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  return std::stoull(text) <= 0xFFFFFFFFull;
}

}  // namespace sipua_test
