// The NAT mapping tables and their per-account port record.
#include "address/nat_tables.h"

#include <strings.h>

#include <cstring>

#include "core/sipua_internal.h"

namespace sipua {

nat_address_record Qelm_Mapped_Addr[kNatTableSize];
nat_port_record Qelm_Mapped_Port[kNatTableSize];

namespace {

char* copy_address(const char* address) {
  if (address == nullptr) return nullptr;
  size_t length = strnlen(address, kNatAddressLength);
  auto* copy = static_cast<char*>(osip_malloc(length + 1));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, address, length);
  copy[length] = '\0';
  return copy;
}

void free_mappings(nat_address_record& record) {
  while (nat_mapping* node = record.mappings) {
    record.mappings = node->next;
    osip_free(node->user);
    osip_free(node);
  }
}

// Names compare as the readers compare them, so "Alice" and "alice" share one record.
nat_port_record* port_record_of(const char* account) {
  for (nat_port_record& record : Qelm_Mapped_Port)
    if (record.account != nullptr && strcasecmp(record.account, account) == 0) return &record;
  return nullptr;
}

nat_port_record* free_port_record() {
  for (nat_port_record& record : Qelm_Mapped_Port)
    if (record.account == nullptr) return &record;
  return nullptr;
}

}  // namespace

void STUN_Init() {
  for (nat_address_record& record : Qelm_Mapped_Addr) {
    free_mappings(record);
    record.local_ip = 0;
  }
}

void STUN_Release_Mapped_Addresses() {
  for (nat_address_record& record : Qelm_Mapped_Addr) free_mappings(record);
}

void PORT_Init() {
  for (nat_port_record& record : Qelm_Mapped_Port) {
    osip_free(record.account);
    osip_free(record.mapped_address);
    record = nat_port_record{};
  }
}

int PORT_Get_Port_For_Account(const char* user, char* address) {
  if (user == nullptr || user[0] == '\0') return 0;
  for (const nat_port_record& record : Qelm_Mapped_Port) {
    if (record.account == nullptr || record.mapped_port == 0 || strcasecmp(record.account, user) != 0) continue;
    if (address != nullptr && record.mapped_address != nullptr)
      copy_text(address, kNatAddressLength + 1, record.mapped_address);
    return record.mapped_port;
  }
  return 0;
}

void PORT_Set_Port_For_Account(int port, const char* account, const char* address) {
  if (account == nullptr) return;
  if (nat_port_record* record = port_record_of(account)) {
    osip_free(record->mapped_address);
    record->mapped_address = copy_address(address);
    record->mapped_port = port;
    return;
  }
  nat_port_record* record = free_port_record();
  if (record == nullptr) return;
  record->account = osip_strdup(account);
  if (record->account == nullptr) return;
  record->mapped_address = copy_address(address);
  record->mapped_port = port;
}

}  // namespace sipua
