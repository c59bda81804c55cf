// Parsing of STUN messages: every attribute is length-checked before its value is read.
#include <arpa/inet.h>

#include <cstring>
#include <iostream>
#include <optional>

#include "stun_message.h"

namespace engine {

namespace {

// Two bytes of type and two of value length stand before every value; the length does not count
// these four.
constexpr unsigned int kAttributeHeaderSize = 4;
// One pad byte, one family byte, two bytes of port and four of IPv4 address.
constexpr unsigned int kAddressSize = 8;
constexpr unsigned int kChangeRequestSize = 4;
constexpr unsigned int kErrorHeaderSize = 4;
// 4 + 256 - 1 = 259: the longest reason is 255 characters, which leaves the last byte of `reason`
// for its NUL.
constexpr unsigned int kMaxErrorSize = kErrorHeaderSize + STUN_MAX_STRING - 1;
// Two bytes per type and eight slots, so at most 16 bytes of value.
constexpr unsigned int kMaxUnknownSize = 2 * STUN_MAX_UNKNOWN_ATTRIBUTES;
// Types from here on may be skipped by a receiver that does not know them.
constexpr uint16_t kFirstOptionalType = 0x8000;

// Copies instead of casting the pointer, because a value of odd length can leave the next
// attribute unaligned. The caller must have checked that two bytes are there.
uint16_t read16(const char* at) {
  uint16_t value;
  std::memcpy(&value, at, sizeof value);
  return ntohs(value);
}

uint32_t read32(const char* at) {
  uint32_t value;
  std::memcpy(&value, at, sizeof value);
  return ntohl(value);
}

// Only the exact size passes, so `read32` never runs past the attribute.
bool parse_change_request(const char* body, unsigned int length, StunAtrChangeRequest& result) {
  if (length != kChangeRequestSize) {
    std::cerr << "hdr length = " << length << " expecting " << kChangeRequestSize << std::endl;
    std::cerr << "Incorrect size for ChangeRequest" << std::endl;
    return false;
  }
  // Stored in host byte order, so ChangeIpFlag and ChangePortFlag can be tested on it directly.
  result.value = read32(body);
  return true;
}

bool parse_integrity(const char* body, unsigned int length, StunAtrIntegrity& result) {
  if (length != STUN_INTEGRITY_SIZE) {
    std::cerr << "MessageIntegrity must be 20 bytes" << std::endl;
    return false;
  }
  // Raw bytes without a terminator: compare them with memcmp, not as a string.
  std::memcpy(result.hash, body, STUN_INTEGRITY_SIZE);
  return true;
}

// Splits the value into two pad bytes, class, number and a reason that takes the rest. A length of
// exactly 4 is valid and gives an empty reason.
bool parse_error(const char* body, unsigned int length, StunAtrError& result) {
  if (length > kMaxErrorSize) {
    std::cerr << "head on Error too large" << std::endl;
    return false;
  }
  // Shorter than its class and number: nothing to read.
  if (length < kErrorHeaderSize) return false;
  result.pad = read16(body);
  result.errorClass = static_cast<uint8_t>(body[2]);
  result.number = static_cast<uint8_t>(body[3]);
  // Cannot wrap, since both bounds were checked above. A length of 20 gives a 16-character reason,
  // and the largest, 259, puts the NUL at index 255.
  result.sizeReason = static_cast<uint16_t>(length - kErrorHeaderSize);
  std::memcpy(result.reason, body + kErrorHeaderSize, result.sizeReason);
  result.reason[result.sizeReason] = '\0';
  return true;
}

bool parse_unknown(const char* body, unsigned int length, StunAtrUnknown& result) {
  // The types must come in pairs: 12 bytes give six types, 6 bytes are refused, and an empty value
  // gives a count of 0. The upper bound keeps the loop inside `attrType`.
  if (length > kMaxUnknownSize || length % 4 != 0) return false;
  result.numAttributes = static_cast<uint16_t>(length / 2);
  for (std::size_t i = 0; i < result.numAttributes; ++i) result.attrType[i] = read16(body + 2 * i);
  return true;
}

// Names the failed attribute after its own diagnostic line.
bool report(bool parsed, const char* name) {
  if (!parsed) std::cerr << "problem parsing " << name << std::endl;
  return parsed;
}

// These overloads, like those of `shown`, let `parse_listed` treat addresses and strings alike:
// the field's type picks the parser.
bool parse_value(const char* body, unsigned int length, StunAtrAddress4& field) {
  return stunParseAtrAddress(body, length, field);
}
bool parse_value(const char* body, unsigned int length, StunAtrString& field) {
  return stunParseAtrString(body, length, field);
}
// Unwraps the address, since the stream operator is defined for StunAddress4 and not for the
// attribute around it. The reference points into the record and lives as long as it does.
const StunAddress4& shown(const StunAtrAddress4& field) { return field.ipv4; }
const char* shown(const StunAtrString& field) { return field.value; }

// An attribute whose value is an address or a string, with its field in the record and its names in diagnostics.
template <typename Field>
struct field_attribute {
  uint16_t type;
  // Pointers to members: the row says which field to fill, and `parse_listed` applies it to the
  // message at hand.
  bool StunMessage::*present;
  // Its type is tied to the table's, so a row that names a string field in the address table does
  // not compile.
  Field StunMessage::*field;
  const char* name;
  const char* verbose_label;
};

// A further address attribute needs only a row here. A type may stand in just one of the two
// tables and not in the switch of `parse_attribute` as well, because the first match decides.
constexpr field_attribute<StunAtrAddress4> kAddressAttributes[] = {
    {MappedAddress, &StunMessage::hasMappedAddress, &StunMessage::mappedAddress, "MappedAddress", "MappedAddress = "},
    {ResponseAddress, &StunMessage::hasResponseAddress, &StunMessage::responseAddress, "ResponseAddress",
     "ResponseAddress = "},
    {SourceAddress, &StunMessage::hasSourceAddress, &StunMessage::sourceAddress, "SourceAddress", "SourceAddress = "},
    {ChangedAddress, &StunMessage::hasChangedAddress, &StunMessage::changedAddress, "ChangedAddress",
     "ChangedAddress = "},
    {ReflectedFrom, &StunMessage::hasReflectedFrom, &StunMessage::reflectedFrom, "ReflectedFrom", "ReflectedFrom = "},
    {XorMappedAddress, &StunMessage::hasXorMappedAddress, &StunMessage::xorMappedAddress, "XorMappedAddress",
     "XorMappedAddress = "},
    {SecondaryAddress, &StunMessage::hasSecondaryAddress, &StunMessage::secondaryAddress, "secondaryAddress",
     "SecondaryAddress = "},
};

constexpr field_attribute<StunAtrString> kStringAttributes[] = {
    {Username, &StunMessage::hasUsername, &StunMessage::username, "Username", "Username = "},
    {Password, &StunMessage::hasPassword, &StunMessage::password, "Password", "Password = "},
    {ServerName, &StunMessage::hasServerName, &StunMessage::serverName, "ServerName", "ServerName = "},
};

// True or false for an attribute of the table (false fails the message), nothing for the others.
template <typename Field, size_t N>
std::optional<bool> parse_listed(const field_attribute<Field> (&table)[N], uint16_t type, const char* body,
                                 unsigned int length, StunMessage& message, bool verbose) {
  for (const field_attribute<Field>& attribute : table) {
    if (attribute.type != type) continue;
    // Set before the value is parsed, so after a failure the flag can be true while the field is
    // incomplete. Read the record only when the whole parse returned true.
    message.*attribute.present = true;
    // A repeated attribute writes to the same field, so the last one in the message wins.
    Field& field = message.*attribute.field;
    if (!report(parse_value(body, length, field), attribute.name)) return false;
    if (verbose) std::cerr << attribute.verbose_label << shown(field) << std::endl;
    return true;
  }
  // Distinct from false: the type is not in this table, and the caller goes on looking.
  return std::nullopt;
}

// One attribute of a known or unknown type; false fails the message.
bool parse_attribute(uint16_t type, const char* body, unsigned int length, StunMessage& message, bool verbose) {
  // The condition tests whether there is a result, not whether it is true. A listed attribute that
  // failed holds false, enters the branch and returns that false.
  if (auto parsed = parse_listed(kAddressAttributes, type, body, length, message, verbose)) return *parsed;
  if (auto parsed = parse_listed(kStringAttributes, type, body, length, message, verbose)) return *parsed;
  switch (type) {
    case ChangeRequest:
      message.hasChangeRequest = true;
      if (!report(parse_change_request(body, length, message.changeRequest), "ChangeRequest")) return false;
      if (verbose) std::cerr << "ChangeRequest = " << message.changeRequest.value << std::endl;
      return true;
    case MessageIntegrity:
      message.hasMessageIntegrity = true;
      return report(parse_integrity(body, length, message.messageIntegrity), "MessageIntegrity");
    case ErrorCode:
      message.hasErrorCode = true;
      if (!report(parse_error(body, length, message.errorCode), "ErrorCode")) return false;
      if (verbose)
        std::cerr << "ErrorCode = " << int(message.errorCode.errorClass) << " " << int(message.errorCode.number) << " "
                  << message.errorCode.reason << std::endl;
      return true;
    case UnknownAttribute:
      message.hasUnknownAttributes = true;
      return report(parse_unknown(body, length, message.unknownAttributes), "UnknownAttribute");
    case XorOnly:
      // Presence alone carries the meaning; the value is not looked at, and its length is not
      // restricted.
      message.xorOnly = true;
      if (verbose) std::cerr << "xorOnly = true" << std::endl;
      return true;
    default:
      if (verbose) std::cerr << "Unknown attribute: " << type << std::endl;
      // An unknown 0x8021 is skipped and parsing goes on, while an unknown 0x0030 fails the whole
      // message.
      return type >= kFirstOptionalType;
  }
}

}  // namespace

// The size check comes first because all later reads, up to body[7], rely on it. Only IPv4 passes;
// IPv6 has its own diagnostic line.
bool stunParseAtrAddress(const char* body, unsigned int hdrLen, StunAtrAddress4& result) {
  if (hdrLen != kAddressSize) {
    std::cerr << "hdrLen wrong for Address" << std::endl;
    return false;
  }
  result.pad = static_cast<uint8_t>(body[0]);
  result.family = static_cast<uint8_t>(body[1]);
  if (result.family == IPv6Family) {
    std::cerr << "ipv6 not supported" << std::endl;
    return false;
  }
  if (result.family != IPv4Family) {
    std::cerr << "bad address family: " << int(result.family) << std::endl;
    return false;
  }
  result.ipv4.port = read16(body + 2);
  result.ipv4.addr = read32(body + 4);
  return true;
}

bool stunParseAtrString(const char* body, unsigned int hdrLen, StunAtrString& result) {
  // Together with the multiple-of-4 rule below, this makes 252 the longest accepted string. The
  // bound also keeps the terminator written at index `hdrLen` inside `value`.
  if (hdrLen >= STUN_MAX_STRING) {
    std::cerr << "String is too large" << std::endl;
    return false;
  }
  if (hdrLen % 4 != 0) {
    std::cerr << "Bad length string " << hdrLen << std::endl;
    return false;
  }
  // The size as sent, including any NUL padding, so it can be larger than strlen of the value.
  result.sizeValue = static_cast<uint16_t>(hdrLen);
  std::memcpy(result.value, body, hdrLen);
  result.value[hdrLen] = '\0';
  return true;
}

bool stunParseMessage(const char* buf, unsigned int bufLen, StunMessage& message, bool verbose) {
  if (verbose) std::cerr << "Received stun message: " << bufLen << " bytes" << std::endl;
  // Cleared before any check, so nothing from an earlier message survives, even when this one is
  // refused.
  message = StunMessage{};
  if (buf == nullptr || bufLen < STUN_HEADER_SIZE) {
    std::cerr << "Bad message" << std::endl;
    return false;
  }
  message.msgHdr.msgType = read16(buf);
  message.msgHdr.msgLength = read16(buf + 2);
  std::memcpy(message.msgHdr.id.octet, buf + 4, sizeof message.msgHdr.id.octet);
  // Must match exactly: a header that announces 12 attribute bytes needs a datagram of 32. Both
  // truncated datagrams and trailing bytes are refused, and the loop below may trust `msgLength`
  // as its limit.
  if (static_cast<unsigned int>(message.msgHdr.msgLength) + STUN_HEADER_SIZE != bufLen) {
    std::cerr << "Message header length doesn't match message size: " << message.msgHdr.msgLength << " - " << bufLen
              << std::endl;
    return false;
  }
  const char* body = buf + STUN_HEADER_SIZE;
  unsigned int size = message.msgHdr.msgLength;
  // On each pass `body` points at `size` unread bytes. A message without attributes skips the loop
  // and is valid.
  while (size > 0) {
    if (size < kAttributeHeaderSize) {
      std::cerr << "claims attribute is larger than size of message" << std::endl;
      return false;
    }
    uint16_t type = read16(body);
    unsigned int length = read16(body + 2);
    // With 8 bytes left, a length of 8 needs 12 and fails, while a length of 4 just fits. This
    // check keeps the value parsers inside the buffer and the subtraction below from wrapping.
    if (kAttributeHeaderSize + length > size) {
      std::cerr << "claims attribute is larger than size of message (attribute type=" << type << ")" << std::endl;
      return false;
    }
    if (!parse_attribute(type, body + kAttributeHeaderSize, length, message, verbose)) return false;
    // Steps by the exact length without rounding up to 4. Even an empty value advances by its
    // header, so the loop ends.
    body += kAttributeHeaderSize + length;
    size -= kAttributeHeaderSize + length;
  }
  return true;
}

}  // namespace engine
