// How addresses and transaction ids are written in diagnostics, and how they compare.
#include <cstring>
#include <ostream>

#include "stun_message.h"

namespace engine {

std::ostream& operator<<(std::ostream& stream, const StunAddress4& address) {
  uint32_t ip = address.addr;
  return stream << (ip >> 24) << "." << ((ip >> 16) & 0xff) << "." << ((ip >> 8) & 0xff) << "." << (ip & 0xff) << ":"
                << address.port;
}

std::ostream& operator<<(std::ostream& stream, const UInt128& id) {
  for (size_t i = 0; i < sizeof id.octet; ++i) {
    if (i > 0) stream << ":";
    // The cast makes a character-typed octet print as a number, not as a raw character. Values are
    // not padded: 5 then 10 gives 5:10.
    stream << int(id.octet[i]);
  }
  return stream;
}

bool operator==(const UInt128& left, const UInt128& right) {
  return std::memcmp(left.octet, right.octet, sizeof left.octet) == 0;
}

bool operator==(const StunAddress4& left, const StunAddress4& right) {
  return left.port == right.port && left.addr == right.addr;
}

}  // namespace engine
