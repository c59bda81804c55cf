// The address advertised for an account user towards a destination.
//
// Scenarios, over a route layer the test describes: the route's interface address; which route a
// numeric destination, a host name and 0.0.0.0 ask for; a STUN mapping of the user replacing it (zero
// octets kept), a later record of the same interface overriding an earlier one, user names that must
// not match, a mapping on another interface or of value 0 ignored; a loopback route and an empty
// destination falling back to the probe; no network ending with "127.0.0.1" and -10 or the interface
// list; the IPv6 probe and its interface list; texts cut to small buffers; sipua_guess_localip's second
// attempt towards the default route; sock_ntop_host. Over the real system: the default route's source
// compared with `ip route get`, its kept answer giving way to a STUN mapping and a listening address, a loopback
// route counting as none, the probe on loopback. The address table's release and clearing free every node.
#include "address/address_discovery.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "address/nat_tables.h"
#include "address/route_lookup.h"
#include "core/sipua_internal.h"
#include "peers/find_program.h"
#include "peers/process.h"
#include "peers/temp_dir.h"
#include "sipua/sipua.h"
#include "support/trace_capture.h"

namespace sipua {
namespace {

using sipua_test::TraceCapture;

// A host name, not a numeric address, so a lookup for it falls to the default route. Names under
// .invalid are reserved and cannot resolve.
constexpr const char* kPlaceholder = "default-route.invalid";

// One row of the described interface list, from which fake_get_interfaces builds an ifaddrs node.
// Tests fill it by position, so the field order matters; scope may be left out and is then 0.
struct fake_interface {
  std::string name;
  int family;
  std::string address;
  unsigned flags;
  uint32_t scope = 0;
};

// Families other than IPv6 are read as IPv4.
std::string address_text(const sockaddr_storage& address) {
  char text[INET6_ADDRSTRLEN] = "";
  if (address.ss_family == AF_INET6)
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr, text, sizeof text);
  else
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, text, sizeof text);
  return text;
}

// The text must be numeric and of the given family, because the result of inet_pton is not looked
// at. The port stays 0.
sockaddr_storage socket_address(int family, const std::string& text, uint32_t scope = 0) {
  sockaddr_storage address{};
  address.ss_family = static_cast<sa_family_t>(family);
  if (family == AF_INET6) {
    auto& ipv6 = reinterpret_cast<sockaddr_in6&>(address);
    inet_pton(AF_INET6, text.c_str(), &ipv6.sin6_addr);
    ipv6.sin6_scope_id = scope;
  } else {
    inet_pton(AF_INET, text.c_str(), &reinterpret_cast<sockaddr_in&>(address).sin_addr);
  }
  return address;
}

// The network as the test describes it, and what the discovery asked of it.
struct FakeNetwork {
  std::optional<std::string> route_source;  // none: no route
  std::optional<std::string> probe_source;  // none: the probe fails
  bool interfaces_readable = true;
  std::vector<fake_interface> interfaces;

  std::vector<std::string> routes_asked;
  std::vector<std::string> probes_to;  // "address port"

  // Backing store for the list handed out by fake_get_interfaces. The nodes point into these
  // vectors, so a list is good until the next call refills them.
  std::vector<sockaddr_storage> interface_addresses;
  std::vector<ifaddrs> interface_nodes;
};

// The route layer consists of plain functions without a context argument, so the fakes reach the
// running test's network through this pointer. They use it unchecked, hence it must be set
// whenever kFakeLayer is installed.
FakeNetwork* network = nullptr;

bool fake_route_source(in_addr destination, in_addr* source) {
  char text[INET_ADDRSTRLEN];
  // Noted before the answer is worked out, so that a question without a route is recorded too.
  network->routes_asked.push_back(inet_ntop(AF_INET, &destination, text, sizeof text));
  // Source text that does not parse counts as no route, since inet_pton returns 1 on success
  // alone.
  return network->route_source && inet_pton(AF_INET, network->route_source->c_str(), source) == 1;
}

bool fake_connected_source(const sockaddr* destination, socklen_t /*length*/, sockaddr_storage* own) {
  sockaddr_storage target{};
  // The copy is sized by family because the caller may pass a bare sockaddr_in; copying a whole
  // sockaddr_storage would read past its end.
  std::memcpy(&target, destination, destination->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in));
  uint16_t port = destination->sa_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6*>(destination)->sin6_port
                                                     : reinterpret_cast<const sockaddr_in*>(destination)->sin_port;
  // Recorded ahead of the failure return below, so tests can count probes that failed.
  network->probes_to.push_back(address_text(target) + " " + std::to_string(ntohs(port)));
  if (!network->probe_source) return false;
  *own = socket_address(destination->sa_family, *network->probe_source);
  return true;
}

// Follows getifaddrs: 0 with a linked list, or -1 with the list pointer left alone. An empty
// description gives success and a null list.
int fake_get_interfaces(ifaddrs** list) {
  if (!network->interfaces_readable) return -1;
  size_t count = network->interfaces.size();
  // Both vectors get their full size before an element's address is taken. Growing them inside the
  // loop could move the elements and leave ifa_addr and ifa_next dangling.
  network->interface_addresses.assign(count, sockaddr_storage{});
  network->interface_nodes.assign(count, ifaddrs{});
  for (size_t i = 0; i < count; ++i) {
    const fake_interface& described = network->interfaces[i];
    network->interface_addresses[i] = socket_address(described.family, described.address, described.scope);
    ifaddrs& node = network->interface_nodes[i];
    // The name is borrowed from the description, so network->interfaces must stay unchanged while
    // the list is in use.
    node.ifa_name = const_cast<char*>(described.name.c_str());
    node.ifa_flags = described.flags;
    node.ifa_addr = reinterpret_cast<sockaddr*>(&network->interface_addresses[i]);
    node.ifa_next = i + 1 < count ? &network->interface_nodes[i + 1] : nullptr;
  }
  *list = count > 0 ? &network->interface_nodes[0] : nullptr;
  return 0;
}

// The nodes belong to FakeNetwork's vectors, so there is nothing to release here.
void fake_free_interfaces(ifaddrs* /*list*/) {}

// Filled by position: route source, connected source, get interfaces, free interfaces.
constexpr route_layer kFakeLayer = {fake_route_source, fake_connected_source, fake_get_interfaces,
                                    fake_free_interfaces};

// Discovery wants both flags: an interface with IFF_UP but not IFF_RUNNING is treated as down, as
// the "only loopback, down or IPv6" case shows.
constexpr unsigned kUp = IFF_UP | IFF_RUNNING;

struct guess_result {
  int result;
  std::string address;
};

// What the stack's writer of STUN results leaves: a node at the end of the interface record's list.
void add_stun_mapping(int record, const char* local_ip, const char* user, const char* mapped_ip) {
  nat_address_record& target = Qelm_Mapped_Addr[record];
  // The interface address is kept in network byte order, as inet_addr gives it, while mapped_ip
  // below is in host order. Mixing them up would make the lookup miss or print the octets
  // reversed.
  target.local_ip = inet_addr(local_ip);
  auto* node = static_cast<nat_mapping*>(osip_malloc(sizeof(nat_mapping)));
  *node = nat_mapping{};
  node->user = osip_strdup(user);
  node->mapped_ip = ntohl(inet_addr(mapped_ip));
  // Walks by the address of the link, so an empty list and a filled one are handled alike: end
  // starts at the head and stops at the first null link. prev is overwritten on the way and ends
  // as the last node passed, or stays null for the first node.
  nat_mapping** end = &target.mappings;
  while (*end != nullptr) {
    node->prev = *end;
    end = &(*end)->next;
  }
  *end = node;
}

// Runs the stack over the described network. SetUp points network at the fake before installing
// the layer, and TearDown undoes this in reverse, so no fake can be called with a null network.
class AddressDiscovery : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sipua_init(), 0);
    network = &fake;
    set_route_layer(&kFakeLayer);
  }
  void TearDown() override {
    set_route_layer(nullptr);
    network = nullptr;
    // The mapping table is global, so it is cleared here lest one test's mappings answer in the
    // next.
    STUN_Init();
    sipua_quit();
  }

  // A 65-byte buffer of which 49 may be used, as the request builders pass it.
  guess_result guess(const char* user, const char* destination, int family = AF_INET) {
    char buffer[65];
    // Filled with x so that the address and its terminator must come from the call, not from zeros
    // that happened to lie there.
    std::memset(buffer, 'x', sizeof buffer);
    int result = sipua_guess_ip_for_via(user, family, buffer, 49, destination);
    return {result, buffer};
  }

  // The address asked for when the default route is wanted.
  std::string gateway() const { return sipua_ctx.ipv4_for_gateway; }

  FakeNetwork fake;
  TraceCapture trace;
};

TEST_F(AddressDiscovery, RouteInterfaceAddressIsAdvertised) {
  fake.route_source = "192.0.2.10";
  guess_result got = guess("alice", "198.51.100.7");
  EXPECT_EQ(got.result, 0);
  EXPECT_EQ(got.address, "192.0.2.10");
  // A usable route settles the matter, so the probe is not tried.
  EXPECT_TRUE(fake.probes_to.empty());
}

TEST_F(AddressDiscovery, NumericDestinationAsksItsOwnRouteAndAnyOtherTheDefaultRoute) {
  struct {
    const char* destination;
    std::string route_asked;
  } const cases[] = {
      {.destination = "198.51.100.7", .route_asked = "198.51.100.7"},
      {.destination = kPlaceholder, .route_asked = gateway()},
      {.destination = "0.0.0.0", .route_asked = gateway()},
      {.destination = "198.51.100", .route_asked = gateway()},
  };
  fake.route_source = "192.0.2.10";
  for (const auto& c : cases) {
    // The fake collects questions across calls, so each case starts with an empty list.
    fake.routes_asked.clear();
    EXPECT_EQ(guess("", c.destination).address, "192.0.2.10") << c.destination;
    EXPECT_EQ(fake.routes_asked, std::vector<std::string>{c.route_asked}) << c.destination;
  }
}

TEST_F(AddressDiscovery, StunMappingOfTheUserReplacesTheRouteAddress) {
  fake.route_source = "192.0.2.10";
  add_stun_mapping(0, "192.0.2.10", "alice", "203.0.0.5");
  guess_result got = guess("alice", kPlaceholder);
  EXPECT_EQ(got.result, 0);
  EXPECT_EQ(got.address, "203.0.0.5");
}

TEST_F(AddressDiscovery, LaterRecordOfTheSameInterfaceOverridesAnEarlierOne) {
  fake.route_source = "192.0.2.10";
  add_stun_mapping(0, "192.0.2.10", "alice", "203.0.113.5");
  add_stun_mapping(3, "192.0.2.10", "alice", "198.51.100.9");
  add_stun_mapping(5, "192.0.2.20", "alice", "198.51.100.66");
  EXPECT_EQ(guess("alice", kPlaceholder).address, "198.51.100.9");
}

// Names are compared whole and without regard to case, and an empty user accepts the mapping of
// alice. Longer names, prefixed names and fragments such as "lic" keep the route address.
TEST_F(AddressDiscovery, MappingAppliesOnlyToItsOwnAccountUser) {
  struct {
    const char* user;
    const char* advertised;
  } const cases[] = {
      {.user = "alice", .advertised = "203.0.113.5"}, {.user = "ALICE", .advertised = "203.0.113.5"},
      {.user = "", .advertised = "203.0.113.5"},      {.user = "bob", .advertised = "192.0.2.10"},
      {.user = "alice2", .advertised = "192.0.2.10"}, {.user = "xalice", .advertised = "192.0.2.10"},
      {.user = "lic", .advertised = "192.0.2.10"},    {.user = "alice.bob", .advertised = "192.0.2.10"},
  };
  fake.route_source = "192.0.2.10";
  add_stun_mapping(0, "192.0.2.10", "alice", "203.0.113.5");
  for (const auto& c : cases) {
    guess_result got = guess(c.user, kPlaceholder);
    EXPECT_EQ(got.result, 0) << c.user;
    EXPECT_EQ(got.address, c.advertised) << c.user;
  }
  // A null name is not symmetric: as the first argument it fails to match, as the second it
  // matches, like the empty user above.
  EXPECT_EQ(UserNameMatches(nullptr, "alice"), 0);
  EXPECT_EQ(UserNameMatches("alice", nullptr), 1);
}

// For alice, the first node matches but holds 0 and is passed over, bob's does not match, and the
// third gives 198.51.100.2. The empty user skips the first node for the same reason and stops at
// bob's 198.51.100.1.
TEST_F(AddressDiscovery, FirstNodeWithAnAddressIsTaken) {
  fake.route_source = "192.0.2.10";
  add_stun_mapping(0, "192.0.2.10", "alice", "0.0.0.0");
  add_stun_mapping(0, "192.0.2.10", "bob", "198.51.100.1");
  add_stun_mapping(0, "192.0.2.10", "alice", "198.51.100.2");
  EXPECT_EQ(guess("alice", kPlaceholder).address, "198.51.100.2");
  EXPECT_EQ(guess("", kPlaceholder).address, "198.51.100.1");
}

TEST_F(AddressDiscovery, MappingOfAnotherInterfaceIsIgnored) {
  fake.route_source = "192.0.2.10";
  add_stun_mapping(0, "192.0.2.20", "alice", "203.0.113.5");
  EXPECT_EQ(guess("alice", kPlaceholder).address, "192.0.2.10");
}

// Both the loopback route and the probed address have a mapping for alice, and neither may show.
// The probe goes to the gateway address on port 11111, not to the destination the caller named.
TEST_F(AddressDiscovery, LoopbackRouteCountsAsNoneAndTheProbeIsNotMapped) {
  fake.route_source = "127.0.0.1";
  fake.probe_source = "192.0.2.77";
  add_stun_mapping(0, "127.0.0.1", "alice", "203.0.113.5");
  add_stun_mapping(1, "192.0.2.77", "alice", "203.0.113.6");
  guess_result got = guess("alice", "198.51.100.7");
  EXPECT_EQ(got.result, 0);
  EXPECT_EQ(got.address, "192.0.2.77");
  EXPECT_EQ(fake.probes_to, std::vector<std::string>{gateway() + " 11111"});
}

TEST_F(AddressDiscovery, EmptyDestinationSkipsTheRouteLookup) {
  fake.route_source = "192.0.2.10";
  fake.probe_source = "192.0.2.77";
  // The cast gives both list elements the type const char*; a bare nullptr would keep the list's
  // type from being deduced.
  for (const char* destination : {"", static_cast<const char*>(nullptr)}) {
    EXPECT_EQ(guess("alice", destination).address, "192.0.2.77");
  }
  EXPECT_TRUE(fake.routes_asked.empty());
}

// The probe reports success here, but with 0.0.0.0. That must lead on to the interface list, which
// is unreadable, so the loopback text stays with the error.
TEST_F(AddressDiscovery, ProbeWithoutAnOwnAddressCountsAsFailed) {
  fake.probe_source = "0.0.0.0";
  fake.interfaces_readable = false;
  guess_result got = guess("alice", "");
  EXPECT_EQ(got.result, SIPUA_NO_NETWORK);
  EXPECT_EQ(got.address, "127.0.0.1");
}

TEST_F(AddressDiscovery, WithoutNetworkTheInterfaceListHasTheLastWord) {
  struct {
    const char* name;
    bool readable;
    std::vector<fake_interface> interfaces;
    int result;
    const char* address;
  } const cases[] = {
      {.name = "list unreadable",
       .readable = false,
       .interfaces = {},
       .result = SIPUA_NO_NETWORK,
       .address = "127.0.0.1"},
      {.name = "no interface",
       .readable = true,
       .interfaces = {},
       .result = SIPUA_UNDEFINED_ERROR,
       .address = "127.0.0.1"},
      {.name = "only loopback, down or IPv6",
       .readable = true,
       .interfaces = {{"lo", AF_INET, "127.0.0.1", kUp | IFF_LOOPBACK},
                      {"eth0", AF_INET, "192.0.2.98", IFF_UP},
                      {"eth1", AF_INET6, "2001:db8::9", kUp}},
       .result = SIPUA_UNDEFINED_ERROR,
       .address = "127.0.0.1"},
      {.name = "first running interface",
       .readable = true,
       .interfaces = {{"lo", AF_INET, "127.0.0.1", kUp | IFF_LOOPBACK},
                      {"eth1", AF_INET, "192.0.2.99", kUp},
                      {"eth2", AF_INET, "192.0.2.100", kUp}},
       .result = SIPUA_OK,
       .address = "192.0.2.99"},
  };
  for (const auto& c : cases) {
    fake.interfaces_readable = c.readable;
    fake.interfaces = c.interfaces;
    // Traces are dropped per case, so the counts below belong to one call.
    trace.clear();
    guess_result got = guess("alice", kPlaceholder);
    EXPECT_EQ(got.result, c.result) << c.name;
    EXPECT_EQ(got.address, c.address) << c.name;
    EXPECT_EQ(trace.count_containing("_sipua_default_gateway_with_getifaddrs(): found "), c.result == SIPUA_OK ? 1 : 0)
        << c.name;
  }
  // Relies on the successful case being last in the table, as its trace is the one still held
  // after the loop.
  EXPECT_EQ(trace.count("_sipua_default_gateway_with_getifaddrs(): found 192.0.2.99\n"), 1);
}

// For IPv6 the route lookup is not used, even with a route at hand. Once the probe fails, the
// search passes over loopback, the IPv4 entry and the scoped fe80::1 before it takes 2001:db8::9.
// With no interfaces, "::1" remains along with the error.
TEST_F(AddressDiscovery, Ipv6UsesItsProbeAndThenItsInterfaces) {
  fake.route_source = "192.0.2.10";
  fake.probe_source = "2001:db8::5";
  guess_result got = guess("alice", kPlaceholder, AF_INET6);
  EXPECT_EQ(got.result, 0);
  EXPECT_EQ(got.address, "2001:db8::5");
  EXPECT_EQ(fake.probes_to, std::vector<std::string>{std::string(sipua_ctx.ipv6_for_gateway) + " 11111"});
  EXPECT_TRUE(fake.routes_asked.empty());

  fake.probe_source.reset();
  fake.interfaces = {{"lo", AF_INET6, "::1", kUp | IFF_LOOPBACK},
                     {"eth0", AF_INET, "192.0.2.99", kUp},
                     {"lo", AF_INET6, "fe80::1", kUp, if_nametoindex("lo")},
                     {"eth0", AF_INET6, "2001:db8::9", kUp}};
  got = guess("alice", kPlaceholder, AF_INET6);
  EXPECT_EQ(got.result, 0);
  EXPECT_EQ(got.address, "2001:db8::9");

  fake.interfaces.clear();
  got = guess("alice", kPlaceholder, AF_INET6);
  EXPECT_EQ(got.result, SIPUA_UNDEFINED_ERROR);
  EXPECT_EQ(got.address, "::1");
}

// The scope is the real index of lo, so that it can be turned into the "%lo" suffix. The buffer
// then holds a text although the call failed, so callers must go by the result and not by the
// buffer.
TEST_F(AddressDiscovery, ScopedAddressIsPassedOverButStaysInTheBuffer) {
  fake.interfaces = {{"lo", AF_INET6, "fe80::1", kUp, if_nametoindex("lo")}};
  guess_result got = guess("", "", AF_INET6);
  EXPECT_EQ(got.result, SIPUA_UNDEFINED_ERROR);
  EXPECT_EQ(got.address, "fe80::1%lo");
}

TEST_F(AddressDiscovery, TextsAreCutToTheBufferSize) {
  fake.interfaces_readable = false;
  struct {
    int size;
    const char* address;
  } const cases[] = {
      {.size = 1, .address = ""}, {.size = 8, .address = "127.0.0"}, {.size = 10, .address = "127.0.0.1"}};
  for (const auto& c : cases) {
    // Exactly the given size on the heap, so that a write past it is caught.
    std::vector<char> buffer(c.size, 'x');
    EXPECT_EQ(sipua_guess_ip_for_via("alice", AF_INET, buffer.data(), c.size, ""), SIPUA_NO_NETWORK);
    EXPECT_STREQ(buffer.data(), c.address) << c.size;
  }
  fake.route_source = "192.0.2.10";
  std::vector<char> buffer(8, 'x');
  EXPECT_EQ(sipua_guess_ip_for_via("alice", AF_INET, buffer.data(), 8, kPlaceholder), 0);
  EXPECT_STREQ(buffer.data(), "192.0.2");
}

TEST_F(AddressDiscovery, MissingBufferIsABadParameter) {
  char buffer[4];
  EXPECT_EQ(sipua_guess_ip_for_via("alice", AF_INET, nullptr, 49, ""), SIPUA_BADPARAMETER);
  EXPECT_EQ(sipua_guess_ip_for_via("alice", AF_INET, buffer, 0, ""), SIPUA_BADPARAMETER);
}

// The first attempt makes the single failed probe and finds the interface list unreadable. The
// single route question, for the gateway, therefore comes from the second attempt.
TEST_F(AddressDiscovery, GuessLocalipTriesTheDefaultRouteWhenTheFirstAttemptFails) {
  fake.route_source = "192.0.2.10";
  fake.interfaces_readable = false;
  char buffer[128];
  EXPECT_EQ(sipua_guess_localip(AF_INET, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "192.0.2.10");
  EXPECT_EQ(fake.routes_asked, std::vector<std::string>{gateway()});
  EXPECT_EQ(fake.probes_to.size(), 1u);
}

// For a family other than IPv4 the result is not the text of the given address: 2001:db8::1 yields
// the host's own address, here from the probe.
TEST_F(AddressDiscovery, SocketAddressTextOfIpv4AndOfOtherFamilies) {
  sockaddr_storage ipv4 = socket_address(AF_INET, "198.51.100.3");
  EXPECT_STREQ(Sock_ntop_host(reinterpret_cast<sockaddr*>(&ipv4), sizeof(sockaddr_in)), "198.51.100.3");
  fake.probe_source = "192.0.2.77";
  sockaddr_storage ipv6 = socket_address(AF_INET6, "2001:db8::1");
  EXPECT_STREQ(sock_ntop_host(reinterpret_cast<sockaddr*>(&ipv6), sizeof(sockaddr_in6)), "192.0.2.77");
}

TEST_F(AddressDiscovery, ReleaseFreesTheNodesAndClearingForgetsTheInterfaces) {
  add_stun_mapping(0, "192.0.2.10", "alice", "203.0.113.5");
  add_stun_mapping(0, "192.0.2.10", "bob", "203.0.113.6");
  add_stun_mapping(9, "192.0.2.20", "alice", "203.0.113.7");
  // Release empties the lists but leaves each record's interface address, as the check on record 0
  // shows. STUN_Init further down resets both.
  STUN_Release_Mapped_Addresses();
  EXPECT_EQ(Qelm_Mapped_Addr[0].mappings, nullptr);
  EXPECT_EQ(Qelm_Mapped_Addr[9].mappings, nullptr);
  EXPECT_EQ(Qelm_Mapped_Addr[0].local_ip, inet_addr("192.0.2.10"));
  // Adds a node again after the release, so that clearing has a list to drop as well as addresses
  // to forget.
  add_stun_mapping(1, "192.0.2.30", "carol", "203.0.113.8");
  STUN_Init();
  for (const nat_address_record& record : Qelm_Mapped_Addr) {
    EXPECT_EQ(record.local_ip, 0u);
    EXPECT_EQ(record.mappings, nullptr);
  }
}

// The system's own routes, probe and interfaces.
class SystemAddressDiscovery : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(sipua_init(), 0); }
  void TearDown() override { sipua_quit(); }
};

// The "src" of `ip route get`, or empty when it names none; ip runs for at most a few seconds.
std::string ip_route_source(const std::string& destination) {
  // The sbin directories are named because an ordinary user's PATH may lack them. Without the
  // program the result is empty, and the tests that compare with it are skipped.
  auto ip = peers::find_program("ip", {"/usr/sbin", "/sbin"});
  if (!ip) return "";
  peers::TempDir directory("tvx-ip-route-");
  std::filesystem::path log = directory.path() / "ip.log";
  peers::Process process({ip->string(), "route", "get", destination}, log);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (process.running() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Reached whether ip has ended or the five seconds ran out, and before its output is read.
  process.stop();
  std::ifstream output(log);
  std::string word;
  while (output >> word)
    if (word == "src" && output >> word) return word;
  return "";
}

// The placeholder and the gateway's numeric address must lead to the same source, through
// get_route directly as well as through the full guess.
TEST_F(SystemAddressDiscovery, DefaultRouteSourceIsTheOneIpRouteGetNames) {
  std::string expected = ip_route_source(sipua_ctx.ipv4_for_gateway);
  if (expected.empty()) GTEST_SKIP() << "no route towards " << sipua_ctx.ipv4_for_gateway;
  char buffer[65];
  EXPECT_EQ(get_route(buffer, 49, kPlaceholder), 1);
  EXPECT_EQ(std::string(buffer), expected);
  EXPECT_EQ(sipua_guess_ip_for_via("alice", AF_INET, buffer, 49, kPlaceholder), 0);
  EXPECT_EQ(std::string(buffer), expected);
  EXPECT_EQ(sipua_guess_ip_for_via("alice", AF_INET, buffer, 49, sipua_ctx.ipv4_for_gateway), 0);
  EXPECT_EQ(std::string(buffer), expected);
}

// The system's route is kept a moment (kept_routes.h), below the stack's own rules: a STUN mapping stored or a
// listening address given after it was kept shows in the very next address, and so does their removal.
TEST_F(SystemAddressDiscovery, KeptRouteGivesWayToStunMappingAndListeningAddress) {
  std::string route = ip_route_source(sipua_ctx.ipv4_for_gateway);
  if (route.empty()) GTEST_SKIP() << "no route towards " << sipua_ctx.ipv4_for_gateway;
  const auto advertised = [] {
    char buffer[65] = "";
    EXPECT_EQ(sipua_guess_ip_for_via("alice", AF_INET, buffer, 49, kPlaceholder), 0);
    return std::string(buffer);
  };
  EXPECT_EQ(advertised(), route);
  add_stun_mapping(0, route.c_str(), "alice", "203.0.113.5");
  EXPECT_EQ(advertised(), "203.0.113.5");
  STUN_Init();
  EXPECT_EQ(advertised(), route);
  // Port 0 lets the system choose a free port, so the test does not clash with other sockets.
  ASSERT_EQ(sipua_listen_addr(IPPROTO_UDP, "127.0.0.7", 0, AF_INET, 0), 0);
  EXPECT_EQ(advertised(), "127.0.0.7");
  // Restarting the stack drops the listening address. The new init also leaves a running stack for
  // TearDown to quit.
  sipua_quit();
  ASSERT_EQ(sipua_init(), 0);
  EXPECT_EQ(advertised(), route);
}

// The return value 0 means no route, and the buffer must then be left as it was.
TEST_F(SystemAddressDiscovery, LoopbackRouteIsNoRoute) {
  char buffer[65] = "untouched";
  EXPECT_EQ(get_route(buffer, 49, "127.0.0.1"), 0);
  EXPECT_STREQ(buffer, "untouched");
}

TEST_F(SystemAddressDiscovery, ProbeTellsTheOwnAddressOfAConnectedSocket) {
  ASSERT_EQ(sipua_set_option(SIPUA_OPT_IPV4_FOR_GATEWAY, "127.0.0.1"), 0);
  ASSERT_EQ(sipua_set_option(SIPUA_OPT_IPV6_FOR_GATEWAY, "::1"), 0);
  char buffer[65];
  EXPECT_EQ(sipua_guess_ip_for_via("alice", AF_INET, buffer, 49, ""), 0);
  EXPECT_STREQ(buffer, "127.0.0.1");
  // Emptied so that the IPv4 answer cannot linger into the IPv6 check.
  std::strcpy(buffer, "");
  EXPECT_EQ(sipua_guess_ip_for_via("alice", AF_INET6, buffer, 49, ""), 0);
  EXPECT_STREQ(buffer, "::1");
}

}  // namespace
}  // namespace sipua
