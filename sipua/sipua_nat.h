// The NAT mapping tables: public addresses found by STUN per interface and user, public ports per account.
// The stack reads them when it builds Via and Contact headers; the call engine's STUN discovery and the
// REGISTER answer handling write them.
#pragma once

#include <cstdint>

namespace sipua {

constexpr int kNatTableSize = 10;
// Longest public address kept for an account; the readers' buffers hold 256 bytes.
constexpr int kNatAddressLength = 255;

// A public address that STUN found for one account user through one local interface. Nodes belong to their
// record's list and are made and freed only by the operations below.
struct nat_mapping {
  char* user;
  uint32_t mapped_ip;  // host byte order; 0 = none, readers skip the node
  nat_mapping* next;
  nat_mapping* prev;
};

struct nat_address_record {
  uint32_t local_ip;  // network byte order; 0 = record not used
  nat_mapping* mappings;
};

// The public address and port a registrar reported for an account ("received" and "rport").
struct nat_port_record {
  char* account;         // null = free record
  char* mapped_address;  // may be null
  int mapped_port;       // 0 = record not usable
};

// Changed only while the stack's global lock is held (or while the stack is not running); read under it.
extern nat_address_record Qelm_Mapped_Addr[kNatTableSize];
extern nat_port_record Qelm_Mapped_Port[kNatTableSize];

// Empties the address table (every record unused, every node freed); while the stack is not running.
void STUN_Init();
// Frees every mapping node; the interface addresses stay. While the stack is not running.
void STUN_Release_Mapped_Addresses();
// Frees every port record; while the stack is not running.
void PORT_Init();

// Gives record i the i-th interface address (network byte order, at most kNatTableSize are taken); a record whose
// address changes drops its mappings, and the records past the count are emptied. The caller holds the stack's
// lock, or the stack does not run.
void STUN_Set_Interfaces(const uint32_t* local_ips, int count);
// Puts the user's mapping (exact name) at the end of the record's list, freeing the user's earlier node there.
// False, with the list unchanged, for a bad record number or user or when out of memory. The caller holds the
// stack's lock, or the stack does not run.
bool STUN_Set_Mapping(int record, const char* user, uint32_t mapped_ip);

// Records the account's public port and address (null for none), replacing its earlier record (names compared
// ignoring case, as the lookup compares them); a full table drops it. Like every stack operation it expects the
// caller to hold the stack's lock, as the REGISTER answer handling does around its whole check, or the stack not
// to run; it never takes the lock itself.
void PORT_Set_Port_For_Account(int port, const char* account, const char* address);

}  // namespace sipua
