// The NAT mapping tables and their per-account port record.
#include "address/nat_tables.h"

#include <strings.h>

#include <cstring>

#include "core/sipua_internal.h"

namespace sipua {

// Keeps two fixed-size tables: for each local address a doubly linked list of public addresses by
// user, and for each account a mapped port with its address text. STUN_Set_Interfaces assigns the
// local addresses to record positions, and STUN_Set_Mapping then fills a record by its index; the
// address discovery reads those records directly. The tables own their nodes and texts, which come
// from the osip allocator and go back to it. No function here takes a lock, so callers must keep
// readers and writers apart.
nat_address_record Qelm_Mapped_Addr[kNatTableSize];
nat_port_record Qelm_Mapped_Port[kNatTableSize];

namespace {

char* copy_address(const char* address) {
  if (address == nullptr) return nullptr;
  // Longer text is cut to kNatAddressLength characters, the most that the buffer
  // PORT_Get_Port_For_Account writes to has room for.
  size_t length = strnlen(address, kNatAddressLength);
  auto* copy = static_cast<char*>(osip_malloc(length + 1));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, address, length);
  copy[length] = '\0';
  return copy;
}

void free_mappings(nat_address_record& record) {
  while (nat_mapping* node = record.mappings) {
    // The head moves on before its node is freed, so the record ends with an empty list and can be
    // freed again or refilled.
    record.mappings = node->next;
    osip_free(node->user);
    osip_free(node);
  }
}

nat_mapping* new_mapping(const char* user, uint32_t mapped_ip) {
  auto* node = static_cast<nat_mapping*>(osip_malloc(sizeof(nat_mapping)));
  if (node == nullptr) return nullptr;
  *node = nat_mapping{osip_strdup(user), mapped_ip, nullptr, nullptr};
  // A node is handed out only with its name in place, since the list searches compare node->user
  // without a null test.
  if (node->user != nullptr) return node;
  osip_free(node);
  return nullptr;
}

void unlink_mapping(nat_address_record& record, nat_mapping* node) {
  if (node->prev != nullptr)
    node->prev->next = node->next;
  else
    record.mappings = node->next;
  if (node->next != nullptr) node->next->prev = node->prev;
  osip_free(node->user);
  osip_free(node);
}

// Names compare exactly here: each account user keeps a node of its own.
void unlink_mapping_of(nat_address_record& record, const char* user) {
  for (nat_mapping* node = record.mappings; node != nullptr; node = node->next) {
    if (std::strcmp(node->user, user) != 0) continue;
    unlink_mapping(record, node);
    // The walk has to stop here: the node is freed, and the loop step would read its next pointer.
    return;
  }
}

void append_mapping(nat_address_record& record, nat_mapping* node) {
  // The link points at the pointer to be filled, so an empty list and the end of a longer one need
  // no separate handling. New nodes go last, and readers take the first match, so among names that
  // differ only in case the earlier one wins.
  nat_mapping** link = &record.mappings;
  nat_mapping* last = nullptr;
  while (*link != nullptr) {
    last = *link;
    link = &last->next;
  }
  node->prev = last;
  *link = node;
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

// Keeps the local addresses, unlike STUN_Init, so new mappings can be stored without setting the
// interfaces again.
void STUN_Release_Mapped_Addresses() {
  for (nat_address_record& record : Qelm_Mapped_Addr) free_mappings(record);
}

void STUN_Set_Interfaces(const uint32_t* local_ips, int count) {
  for (int i = 0; i < kNatTableSize; ++i) {
    nat_address_record& record = Qelm_Mapped_Addr[i];
    // Records past the end of the list get 0, and a null list clears them all. The comparison is
    // by position: two addresses that swap places both lose their mappings.
    uint32_t local_ip = (local_ips != nullptr && i < count) ? local_ips[i] : 0;
    // Mappings found through an address the record no longer has would advertise a stale public address.
    if (record.local_ip != local_ip || local_ip == 0) free_mappings(record);
    record.local_ip = local_ip;
  }
}

bool STUN_Set_Mapping(int record, const char* user, uint32_t mapped_ip) {
  if (record < 0 || record >= kNatTableSize || user == nullptr) return false;
  // The new node is built before the old one is removed, so running out of memory leaves the
  // user's former mapping in force.
  nat_mapping* node = new_mapping(user, mapped_ip);
  if (node == nullptr) return false;
  unlink_mapping_of(Qelm_Mapped_Addr[record], user);
  append_mapping(Qelm_Mapped_Addr[record], node);
  return true;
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
    // Port 0 stands for no mapping, so 0 as a result can only mean that nothing was found.
    if (record.account == nullptr || record.mapped_port == 0 || strcasecmp(record.account, user) != 0) continue;
    // The caller's buffer needs kNatAddressLength + 1 bytes. It stays unchanged when the record
    // has no address, so a port may come back without one.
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
  // When the table is full the new account is dropped without a report; accounts already stored
  // can still be updated above.
  if (record == nullptr) return;
  record->account = osip_strdup(account);
  // The account stays null after a failed copy, which leaves the record free for a later call.
  if (record->account == nullptr) return;
  record->mapped_address = copy_address(address);
  record->mapped_port = port;
}

}  // namespace sipua
