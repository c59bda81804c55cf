// STUN (RFC 3489) message records and their wire form. Records are plain values owned by the caller.
#pragma once

#include <cstdint>
#include <ostream>

#include "engine/stun/stun.h"

namespace engine {

constexpr uint16_t BindRequestMsg = 0x0001;
constexpr uint16_t BindResponseMsg = 0x0101;
constexpr uint16_t BindErrorResponseMsg = 0x0111;
constexpr uint16_t SharedSecretRequestMsg = 0x0002;
constexpr uint16_t SharedSecretResponseMsg = 0x0102;

constexpr uint16_t MappedAddress = 0x0001;
constexpr uint16_t ResponseAddress = 0x0002;
constexpr uint16_t ChangeRequest = 0x0003;
constexpr uint16_t SourceAddress = 0x0004;
constexpr uint16_t ChangedAddress = 0x0005;
constexpr uint16_t Username = 0x0006;
constexpr uint16_t Password = 0x0007;
constexpr uint16_t MessageIntegrity = 0x0008;
constexpr uint16_t ErrorCode = 0x0009;
constexpr uint16_t UnknownAttribute = 0x000A;
constexpr uint16_t ReflectedFrom = 0x000B;
constexpr uint16_t XorOnly = 0x0021;
constexpr uint16_t XorMappedAddress = 0x8020;
constexpr uint16_t ServerName = 0x8022;
constexpr uint16_t SecondaryAddress = 0x8050;

constexpr uint32_t ChangeIpFlag = 0x04;
constexpr uint32_t ChangePortFlag = 0x02;

constexpr uint8_t IPv4Family = 0x01;
constexpr uint8_t IPv6Family = 0x02;

constexpr int STUN_MAX_STRING = 256;
constexpr int STUN_MAX_UNKNOWN_ATTRIBUTES = 8;
constexpr int STUN_MAX_MESSAGE_SIZE = 2048;
constexpr int STUN_HEADER_SIZE = 20;
constexpr int STUN_INTEGRITY_SIZE = 20;

// The transaction id.
struct UInt128 {
  unsigned char octet[16];
};

struct StunMsgHdr {
  uint16_t msgType;
  uint16_t msgLength;  // attribute bytes only
  UInt128 id;
};

struct StunAtrAddress4 {
  uint8_t pad;
  uint8_t family;
  StunAddress4 ipv4;
};

struct StunAtrChangeRequest {
  uint32_t value;
};

struct StunAtrError {
  uint16_t pad;
  uint8_t errorClass;
  uint8_t number;
  char reason[STUN_MAX_STRING];  // NUL-terminated
  uint16_t sizeReason;
};

struct StunAtrUnknown {
  uint16_t attrType[STUN_MAX_UNKNOWN_ATTRIBUTES];
  uint16_t numAttributes;
};

// A NUL-terminated text; on the wire its length is a multiple of 4 and below 256.
struct StunAtrString {
  char value[STUN_MAX_STRING];
  uint16_t sizeValue;
};

struct StunAtrIntegrity {
  char hash[STUN_INTEGRITY_SIZE];
};

// One decoded message: for each attribute a presence flag and its value. XOR-MAPPED-ADDRESS is kept exactly as
// on the wire; whoever fills or reads it applies the exclusive-or.
struct StunMessage {
  StunMsgHdr msgHdr;
  bool hasMappedAddress;
  StunAtrAddress4 mappedAddress;
  bool hasResponseAddress;
  StunAtrAddress4 responseAddress;
  bool hasChangeRequest;
  StunAtrChangeRequest changeRequest;
  bool hasSourceAddress;
  StunAtrAddress4 sourceAddress;
  bool hasChangedAddress;
  StunAtrAddress4 changedAddress;
  bool hasUsername;
  StunAtrString username;
  bool hasPassword;
  StunAtrString password;
  bool hasMessageIntegrity;
  StunAtrIntegrity messageIntegrity;
  bool hasErrorCode;
  StunAtrError errorCode;
  bool hasUnknownAttributes;
  StunAtrUnknown unknownAttributes;
  bool hasReflectedFrom;
  StunAtrAddress4 reflectedFrom;
  bool hasXorMappedAddress;
  StunAtrAddress4 xorMappedAddress;
  bool xorOnly;
  bool hasServerName;
  StunAtrString serverName;
  bool hasSecondaryAddress;
  StunAtrAddress4 secondaryAddress;
};

// Parses one datagram into a cleared record; true when the whole message parsed. Failures write their
// diagnostic line to standard error; verbose adds one line per attribute.
bool stunParseMessage(const char* buf, unsigned int bufLen, StunMessage& message, bool verbose);
// An address value of `hdrLen` bytes into `result` (port and address in host byte order).
bool stunParseAtrAddress(const char* body, unsigned int hdrLen, StunAtrAddress4& result);
// A string value of `hdrLen` bytes, copied and NUL-terminated.
bool stunParseAtrString(const char* body, unsigned int hdrLen, StunAtrString& result);

// Writes the message into `buf` (at least 20 bytes); a non-empty password appends MESSAGE-INTEGRITY. Result:
// the bytes written, 0 when the message does not fit.
unsigned int stunEncodeMessage(const StunMessage& message, char* buf, unsigned int bufLen,
                               const StunAtrString& password, bool verbose);
// The MESSAGE-INTEGRITY value this module writes and expects: no keyed digest is computed.
inline constexpr char kIntegrityPlaceholder[] = "hmac-not-implemented";
static_assert(sizeof kIntegrityPlaceholder == STUN_INTEGRITY_SIZE + 1);

// "a.b.c.d:port".
std::ostream& operator<<(std::ostream& stream, const StunAddress4& address);
// The 16 id bytes as decimal numbers joined by ":".
std::ostream& operator<<(std::ostream& stream, const UInt128& id);

bool operator==(const UInt128& left, const UInt128& right);
bool operator==(const StunAddress4& left, const StunAddress4& right);

}  // namespace engine
