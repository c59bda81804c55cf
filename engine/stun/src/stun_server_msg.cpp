// How the server side answers one request.
#include <arpa/inet.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "stun_random.h"
#include "stun_server.h"

namespace engine {

namespace {

// Exactly 16 bytes, a multiple of 4 as strings on the wire must be.
constexpr char kServerName[] = "Tavrinolex-STUN1";
static_assert(sizeof kServerName - 1 == 16);
// User names this server made itself are longer; their first field names the address they were made for.
constexpr unsigned int kReflectingUserNameLength = 64;

// Class and number together form the code: class 4 with number 31 reads as 431.
constexpr uint8_t kErrorClassClient = 4;
constexpr uint8_t kUnknownUser = 30;
constexpr uint8_t kBadIntegrity = 31;
constexpr uint8_t kMissingUsername = 32;

void set_string(StunAtrString& field, const char* text) {
  // Capped at 252, so that even after padding the size stays below STUN_MAX_STRING and the parser
  // accepts it. Longer text is cut.
  size_t length = strnlen(text, STUN_MAX_STRING - 4);
  field = StunAtrString{};
  std::memcpy(field.value, text, length);
  // Padded with NULs to a multiple of 4; the text stays NUL-terminated.
  field.sizeValue = static_cast<uint16_t>((length + 3) / 4 * 4);
}

StunAtrAddress4 address_value(const StunAddress4& address) { return StunAtrAddress4{0, IPv4Family, address}; }

// Writes 40 digits and a NUL, so `out` needs 41 bytes. Each pair is written with its own NUL,
// which the next pair overwrites; the last one ends the text.
void integrity_in_hex(char* out) {
  for (int i = 0; i < STUN_INTEGRITY_SIZE; ++i)
    std::snprintf(out + static_cast<ptrdiff_t>(2) * i, 3, "%02x", static_cast<unsigned char>(kIntegrityPlaceholder[i]));
}

// Expects `resp` to be cleared with its id already set, and fills in only the type and the error.
void error_answer(StunMessage& resp, uint8_t number, const char* reason) {
  resp.msgHdr.msgType = BindErrorResponseMsg;
  resp.hasErrorCode = true;
  resp.errorCode.errorClass = kErrorClassClient;
  resp.errorCode.number = number;
  std::snprintf(resp.errorCode.reason, sizeof resp.errorCode.reason, "%s", reason);
  // Messages are parsed without rounding lengths up, and the reasons used here have 16, 16 and 20
  // characters, so what follows stays aligned to 4. Keep to a multiple of 4 when adding one.
  resp.errorCode.sizeReason = static_cast<uint16_t>(std::strlen(resp.errorCode.reason));
}

// False when the request's MESSAGE-INTEGRITY fails; the error answer is then in `resp`.
bool integrity_holds(const StunMessage& req, const StunServerSettings& settings, StunMessage& resp,
                     StunAtrString* hmacPassword) {
  // A request without MESSAGE-INTEGRITY is accepted as it is; `hmacPassword` then stays empty and
  // the answer carries none either.
  if (!req.hasMessageIntegrity) return true;
  if (!req.hasUsername) {
    error_answer(resp, kMissingUsername, "Missing Username");
  } else if (std::strcmp(req.username.value, settings.testUser) != 0) {
    error_answer(resp, kUnknownUser, "Unknown username");
  } else if (std::memcmp(req.messageIntegrity.hash, kIntegrityPlaceholder, STUN_INTEGRITY_SIZE) != 0) {
    error_answer(resp, kBadIntegrity, "Bad MessageIntegrity");
  } else {
    // Set only on success, which makes `stun_server_send` append MESSAGE-INTEGRITY; error answers
    // go out without it.
    set_string(*hmacPassword, settings.testPassword);
    return true;
  }
  return false;
}

StunAtrAddress4 xor_mapped(const StunAddress4& from, const UInt128& id) {
  const unsigned char* key = id.octet;
  uint16_t port_key = static_cast<uint16_t>(key[0] << 8 | key[1]);
  // The casts come before the shifts because a byte promotes to int, where shifting a large value
  // by 24 would overflow.
  uint32_t addr_key = uint32_t(key[0]) << 24 | uint32_t(key[1]) << 16 | uint32_t(key[2]) << 8 | key[3];
  return address_value(StunAddress4{static_cast<uint16_t>(from.port ^ port_key), from.addr ^ addr_key});
}

void binding_answer(const StunMessage& req, const StunAddress4& from, const StunAddress4& secondary,
                    const StunAddress4& myAddr, const StunAddress4& altAddr, bool changeIp, bool changePort,
                    StunMessage& resp) {
  resp.msgHdr.msgType = BindResponseMsg;
  if (!req.xorOnly) {
    resp.hasMappedAddress = true;
    resp.mappedAddress = address_value(from);
  }
  resp.hasXorMappedAddress = true;
  resp.xorMappedAddress = xor_mapped(from, req.msgHdr.id);
  // Must agree with the fallback in `socket_at`: without an alternate address the answer leaves
  // from the primary one, and SOURCE-ADDRESS has to say so.
  bool other_address = changeIp && altAddr.addr != 0;
  resp.hasSourceAddress = true;
  resp.sourceAddress =
      address_value(StunAddress4{changePort ? altAddr.port : myAddr.port, other_address ? altAddr.addr : myAddr.addr});
  resp.hasChangedAddress = true;
  // Where a changed answer would come from, whatever this request asked; without an alternate
  // address only the port differs.
  resp.changedAddress = address_value(StunAddress4{altAddr.port, altAddr.addr != 0 ? altAddr.addr : myAddr.addr});
  if (secondary.addr != 0) {
    resp.hasSecondaryAddress = true;
    resp.secondaryAddress = address_value(secondary);
  }
  // Names from `stunCreateUserName` have 67 characters, padded to 68, and so pass this limit.
  if (req.hasUsername && req.username.sizeValue > kReflectingUserNameLength) {
    resp.hasReflectedFrom = true;
    // The hexadecimal conversion stops at the first colon, so only the leading address field is
    // read. The port is not part of the name and stays 0.
    resp.reflectedFrom =
        address_value(StunAddress4{0, static_cast<uint32_t>(std::strtoul(req.username.value, nullptr, 16))});
  }
  resp.hasServerName = true;
  set_string(resp.serverName, kServerName);
}

}  // namespace

bool stunServerProcessMsg(const char* buf, unsigned int bufLen, const StunAddress4& from, const StunAddress4& secondary,
                          const StunAddress4& myAddr, const StunAddress4& altAddr, const StunServerSettings& settings,
                          StunMessage* resp, StunAddress4* destination, StunAtrString* hmacPassword, bool* changePort,
                          bool* changeIp, bool verbose) {
  *resp = StunMessage{};
  *hmacPassword = StunAtrString{};
  *changePort = false;
  *changeIp = false;
  StunMessage req;
  if (!stunParseMessage(buf, bufLen, req, verbose)) return false;
  // The asker recognises its answer by this id, so error answers need it as well.
  resp->msgHdr.id = req.msgHdr.id;
  // Answering a RESPONSE-ADDRESS other than the sender's would reflect traffic onto third parties.
  *destination = from;
  switch (req.msgHdr.msgType) {
    case SharedSecretRequestMsg:
      resp->msgHdr.msgType = SharedSecretResponseMsg;
      resp->hasUsername = true;
      stunCreateUserName(from, &resp->username);
      resp->hasPassword = true;
      stunCreatePassword(resp->username, &resp->password);
      return true;
    case BindRequestMsg:
      // True although the check failed: `resp` holds an error answer that is to be sent. The
      // change flags are still false, so it leaves from the socket the request came to.
      if (!integrity_holds(req, settings, *resp, hmacPassword)) return true;
      if (req.hasChangeRequest) {
        *changeIp = (req.changeRequest.value & ChangeIpFlag) != 0;
        *changePort = (req.changeRequest.value & ChangePortFlag) != 0;
      }
      // Runs after the flags are decoded, because SOURCE-ADDRESS depends on them.
      binding_answer(req, from, secondary, myAddr, altAddr, *changeIp, *changePort, *resp);
      return true;
    default:
      std::cerr << "Unknown or unsupported request " << req.msgHdr.msgType << std::endl;
      return false;
  }
}

void stunCreateUserName(const StunAddress4& source, StunAtrString* username) {
  char text[STUN_MAX_STRING];
  // Three fields of eight digits and a colon each, 27 characters. Cutting the time to 32 bits
  // keeps its field at eight digits.
  int length = std::snprintf(text, sizeof text, "%08x:%08x:%08x:", source.addr, stunRand(),
                             static_cast<uint32_t>(stunGetSystemTimeSecs()));
  // Starts on the terminator of the first part, joining both into one text of 67 characters.
  integrity_in_hex(text + length);
  set_string(*username, text);
}

void stunCreatePassword(const StunAtrString& /*username*/, StunAtrString* password) {
  // Two digits per byte and a NUL. The 40 digits are already a multiple of 4, so `set_string` adds
  // no padding.
  char text[2 * STUN_INTEGRITY_SIZE + 1];
  integrity_in_hex(text);
  set_string(*password, text);
}

uint64_t stunGetSystemTimeSecs() {
  // Wall-clock time, which can jump when the system clock is set; do not measure intervals with
  // it.
  auto now = std::chrono::system_clock::now().time_since_epoch();
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(now).count());
}

}  // namespace engine
