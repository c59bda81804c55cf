// The system's route layer: rtnetlink route queries, a connected UDP probe socket and getifaddrs.
#include "address/route_lookup.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "address/kept_routes.h"
#include "common/unique_fd.h"

namespace sipua {

namespace {

// Finds which own address the system would use towards a destination, behind a replaceable table
// of function pointers. For IPv4 routes, a request with a fixed sequence number goes out on a
// fresh netlink socket, and the reply is matched by that number and the socket's port id. The
// reply's preferred source wins; otherwise the first IPv4 address of its output interface is
// taken. The other route is a connected UDP socket whose local name is read back. Callers reach
// both through the current layer, an atomic pointer that starts at the system's own table.
constexpr uint32_t kRouteSequence = 9999;
// Replies come at once; the bound only keeps a lost one from hanging the caller.
constexpr timeval kReplyWait = {1, 0};
// Foreign messages that may precede the reply (the socket joins no group, so hardly any).
constexpr int kMaxReads = 8;

// Sent as one run of bytes, so the attribute must follow rtmsg without a gap. For an IPv4
// destination that is 16 + 12 + 8 = 36 bytes, the same figure nlmsg_len is given.
struct route_request {
  nlmsghdr header;
  rtmsg route;
  char attributes[RTA_SPACE(sizeof(in_addr))];
};

struct route_reply {
  bool has_source;
  in_addr preferred_source;
  int output_interface;  // 0 = none
};

// Binds the socket so the kernel gives it a port id, which the reply carries back.
bool prepare_route_socket(int fd, uint32_t* port_id) {
  sockaddr_nl local{};
  local.nl_family = AF_NETLINK;
  socklen_t length = sizeof local;
  if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return false;
  // nl_pid was left at 0 for bind, which lets the kernel choose the id; getsockname is what
  // reveals the choice.
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) return false;
  *port_id = local.nl_pid;
  return setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &kReplyWait, sizeof kReplyWait) == 0;
}

bool send_route_request(int fd, uint32_t port_id, in_addr destination) {
  route_request request{};
  request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg)) + RTA_LENGTH(sizeof(in_addr));
  request.header.nlmsg_type = RTM_GETROUTE;
  request.header.nlmsg_flags = NLM_F_REQUEST;
  request.header.nlmsg_seq = kRouteSequence;
  request.header.nlmsg_pid = port_id;
  request.route.rtm_family = AF_INET;
  // The prefix length covers all 32 bits: the question is about this one host, not a network.
  request.route.rtm_dst_len = 32;
  auto* attribute = reinterpret_cast<rtattr*>(request.attributes);
  attribute->rta_type = RTA_DST;
  attribute->rta_len = RTA_LENGTH(sizeof(in_addr));
  std::memcpy(RTA_DATA(attribute), &destination, sizeof destination);
  // nl_pid stays 0 here, which is the kernel's own netlink address.
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  ssize_t sent = sendto(fd, &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel);
  return sent == static_cast<ssize_t>(request.header.nlmsg_len);
}

void read_route_attributes(nlmsghdr* message, route_reply* reply) {
  auto* route = static_cast<rtmsg*>(NLMSG_DATA(message));
  int remaining = static_cast<int>(RTM_PAYLOAD(message));
  for (rtattr* attribute = RTM_RTA(route); RTA_OK(attribute, remaining); attribute = RTA_NEXT(attribute, remaining)) {
    // The payload size is checked before the copy, so an attribute of another length is skipped
    // and the reply keeps its zeroed default.
    if (attribute->rta_type == RTA_PREFSRC && RTA_PAYLOAD(attribute) == sizeof(in_addr)) {
      std::memcpy(&reply->preferred_source, RTA_DATA(attribute), sizeof(in_addr));
      reply->has_source = true;
    } else if (attribute->rta_type == RTA_OIF && RTA_PAYLOAD(attribute) == sizeof(int)) {
      std::memcpy(&reply->output_interface, RTA_DATA(attribute), sizeof(int));
    }
  }
}

// NLMSG_OK without its comparison of the unsigned length against a signed count.
bool message_fits(const nlmsghdr* message, int remaining) {
  // The first test must come first, since it proves there is a header to read. NLMSG_NEXT
  // subtracts the aligned length, so the rest can turn negative: a last message of 30 bytes takes
  // off 32 and leaves -2, which the signed comparison rejects.
  return remaining >= static_cast<int>(sizeof(nlmsghdr)) && message->nlmsg_len >= sizeof(nlmsghdr) &&
         static_cast<int>(message->nlmsg_len) <= remaining;
}

// False on a time-out and on an error reply, which is how the kernel says "no route".
bool read_route_reply(int fd, uint32_t port_id, route_reply* reply) {
  alignas(nlmsghdr) char buffer[8192];
  // Each turn reads one datagram, which may hold several messages; the inner loop walks them and
  // the next read happens only when none of them was the reply.
  for (int read = 0; read < kMaxReads; ++read) {
    ssize_t received = recv(fd, buffer, sizeof buffer, 0);
    if (received < 0) return false;
    int remaining = static_cast<int>(received);
    for (auto* message = reinterpret_cast<nlmsghdr*>(buffer); message_fits(message, remaining);
         message = NLMSG_NEXT(message, remaining)) {
      if (message->nlmsg_seq != kRouteSequence || message->nlmsg_pid != port_id) continue;
      // Sequence and port id already match here, so any other type is the kernel's final answer to
      // this request and waiting longer would bring nothing.
      if (message->nlmsg_type != RTM_NEWROUTE) return false;
      read_route_attributes(message, reply);
      return true;
    }
  }
  return false;
}

// The list has one entry per address, so an interface can appear several times; the first IPv4
// entry with the wanted index wins. The address is copied out before the list is freed.
bool interface_address(int index, in_addr* address) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  bool found = false;
  for (ifaddrs* entry = list; entry != nullptr && !found; entry = entry->ifa_next) {
    // Entries may come without an address, so the null test has to precede the look at the family.
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    if (if_nametoindex(entry->ifa_name) != static_cast<unsigned>(index)) continue;
    *address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr;
    found = true;
  }
  freeifaddrs(list);
  return found;
}

// The reply starts zeroed, so a route with neither a preferred source nor an output interface ends
// in false instead of an arbitrary address.
bool netlink_route_source(in_addr destination, in_addr* source) {
  tvx::UniqueFd owned(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
  if (!owned.valid()) return false;
  int fd = owned.get();
  uint32_t port_id = 0;
  route_reply reply{};
  if (!prepare_route_socket(fd, &port_id) || !send_route_request(fd, port_id, destination) ||
      !read_route_reply(fd, port_id, &reply))
    return false;
  if (reply.has_source) {
    *source = reply.preferred_source;
    return true;
  }
  return reply.output_interface != 0 && interface_address(reply.output_interface, source);
}

// Every answer that sets up a dialog asks for the same route; the kernel is asked again once the kept one is old.
bool kept_netlink_route_source(in_addr destination, in_addr* source) {
  return kept_route_source(destination, source, netlink_route_source);
}

// Connecting a UDP socket sends no packet: the kernel only picks the route and fixes the local
// address, which getsockname then reads. It works for either address family, as the socket takes
// the destination's.
bool probe_connected_source(const sockaddr* destination, socklen_t length, sockaddr_storage* own) {
  tvx::UniqueFd owned(socket(destination->sa_family, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP));
  if (!owned.valid()) return false;
  int fd = owned.get();
  int on = 1;
  socklen_t own_length = sizeof *own;
  // Without this option Linux refuses to connect a UDP socket to a broadcast address.
  if (setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
    std::perror("DEBUG: [get_output_if] setsockopt(SOL_SOCKET, SO_BROADCAST");
    return false;
  }
  if (connect(fd, destination, length) != 0) {
    std::perror("DEBUG: [get_output_if] connect");
    return false;
  }
  if (getsockname(fd, reinterpret_cast<sockaddr*>(own), &own_length) != 0) {
    std::perror("DEBUG: [get_output_if] getsockname");
    return false;
  }
  return true;
}

int system_interfaces(ifaddrs** list) { return getifaddrs(list); }

void free_system_interfaces(ifaddrs* list) { freeifaddrs(list); }

// The initialisers are matched by position, so their order must follow the fields of route_layer.
constexpr route_layer kSystemLayer = {kept_netlink_route_source, probe_connected_source, system_interfaces,
                                      free_system_interfaces};

std::atomic<const route_layer*> layer_in_use{&kSystemLayer};

}  // namespace

const route_layer& system_route_layer() { return kSystemLayer; }

const route_layer& current_route_layer() { return *layer_in_use.load(); }

// Only the pointer is kept, so a layer put in place must outlive its use here.
void set_route_layer(const route_layer* layer) { layer_in_use = layer != nullptr ? layer : &kSystemLayer; }

}  // namespace sipua
