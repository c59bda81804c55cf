// The discovery run before an account registers: the public address of each local interface for that user.
#include <arpa/inet.h>

#include "sipua/sipua.h"
#include "stun_host.h"
#include "stun_local.h"
#include "stun_random.h"

namespace engine {

namespace {

// The table writes hold the stack's lock while the stack runs; the network tests run without it.
template <typename Write>
void locked_table_write(Write write) {
  bool held = sipua::sipua_lock() == sipua::SIPUA_OK;
  write();
  if (held) sipua::sipua_unlock();
}

}  // namespace

int STUN_Map_Addresses(const char* user, const char* server) {
  if (user == nullptr || server == nullptr) return 0;
  uint32_t interfaces[sipua::kNatTableSize] = {};
  int count = current_stun_local_layer().find_interfaces(interfaces, sipua::kNatTableSize);
  uint32_t local_ips[sipua::kNatTableSize] = {};
  for (int i = 0; i < count; ++i) local_ips[i] = htonl(interfaces[i]);
  locked_table_write([&] { sipua::STUN_Set_Interfaces(local_ips, count); });

  StunAddress4 stun_server{};
  if (!stunParseServerName(server, stun_server) || stun_server.addr == 0) return 0;
  int port = stunRandomPort();
  // With no interface the one pass leaves the choice of source to the system and records no usable mapping.
  int passes = count > 0 ? count : 1;
  for (int i = 0; i < passes; ++i) {
    StunAddress4 source{static_cast<uint16_t>(port), interfaces[i]};
    stunNatType(stun_server, false, nullptr, nullptr, port, &source);
    locked_table_write([&] { sipua::STUN_Set_Mapping(i, user, source.addr); });
  }
  return count;
}

}  // namespace engine
