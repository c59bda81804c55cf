// Encoding of STUN messages into a bounded buffer.
#include <arpa/inet.h>

#include <cstring>
#include <iostream>

#include "stun_check.h"
#include "stun_message.h"

namespace engine {

namespace {

// Appends big-endian values; once something does not fit, nothing more is written and the result is 0.
class wire_writer {
 public:
  wire_writer(char* buf, unsigned int size) : buf_(buf), size_(size) {}

  void put8(uint8_t value) { put(&value, 1); }
  void put16(uint16_t value) {
    uint16_t wire = htons(value);
    put(&wire, sizeof wire);
  }
  void put32(uint32_t value) {
    uint32_t wire = htonl(value);
    put(&wire, sizeof wire);
  }
  void put(const void* bytes, unsigned int count) {
    // `used_` never exceeds `size_`, so the subtraction cannot wrap, whereas adding `count` to
    // `used_` could. With size 28 and 24 bytes used, an 8-byte value fails since 8 > 4. The flag
    // then stays set, so a later, smaller value cannot slip into the gap and yield a message with
    // a hole in it.
    if (overflow_ || count > size_ - used_) {
      overflow_ = true;
      return;
    }
    std::memcpy(buf_ + used_, bytes, count);
    used_ += count;
  }
  // `length` counts the value only, without these 4 bytes of type and length.
  void attribute_header(uint16_t type, unsigned int length) {
    put16(type);
    put16(static_cast<uint16_t>(length));
  }
  // Overwrites bytes that are already there and checks no bounds, so `at` and the byte after it
  // must lie within what has been written.
  void patch16(unsigned int at, uint16_t value) {
    uint16_t wire = htons(value);
    std::memcpy(buf_ + at, &wire, sizeof wire);
  }
  unsigned int used() const { return overflow_ ? 0 : used_; }

 private:
  char* buf_;
  unsigned int size_;
  unsigned int used_ = 0;
  bool overflow_ = false;
};

// The 8 value bytes are pad, family, a 2-byte port and a 4-byte address. Port and address are held
// in host order and the writer turns them into network order.
void encode_address(wire_writer& out, uint16_t type, const StunAtrAddress4& address, const char* label, bool verbose) {
  if (verbose) std::cerr << label << address.ipv4 << std::endl;
  out.attribute_header(type, 8);
  out.put8(address.pad);
  out.put8(IPv4Family);
  out.put16(address.ipv4.port);
  out.put32(address.ipv4.addr);
}

void encodeAtrString(wire_writer& out, uint16_t type, const StunAtrString& atr, const char* label, bool verbose) {
  // Strings are written without padding, so the caller must supply a size that is already a
  // multiple of 4. Breaking either condition aborts the program, unlike a full buffer, which only
  // makes the encoder return 0.
  stun_check(atr.sizeValue % 4 == 0, "atr.sizeValue % 4 == 0");
  stun_check(atr.sizeValue < STUN_MAX_STRING, "atr.sizeValue < STUN_MAX_STRING");
  if (verbose) std::cerr << label << atr.value << std::endl;
  out.attribute_header(type, atr.sizeValue);
  out.put(atr.value, atr.sizeValue);
}

void encode_error(wire_writer& out, const StunAtrError& error, bool verbose) {
  if (verbose)
    std::cerr << "Encoding ErrorCode: class=" << int(error.errorClass) << " number=" << int(error.number)
              << " reason=" << error.reason << std::endl;
  // A reason that is too long is cut here, where encodeAtrString would abort. The length adds 4
  // for the pad, class and number in front of the text, so a 12-byte reason gives 16.
  unsigned int reason_size = error.sizeReason < STUN_MAX_STRING ? error.sizeReason : STUN_MAX_STRING - 1;
  out.attribute_header(ErrorCode, 4 + reason_size);
  out.put16(error.pad);
  out.put8(error.errorClass);
  out.put8(error.number);
  out.put(error.reason, reason_size);
}

void encode_unknown(wire_writer& out, const StunAtrUnknown& unknown, bool verbose) {
  if (verbose) std::cerr << "Encoding UnknownAttribute: ???" << std::endl;
  // The count is clamped before it is used as an index. Three types a, b, c are written as a, b,
  // c, c with length 8; a count of 0 writes only the header, and the loop never reaches index -1.
  int count = unknown.numAttributes < STUN_MAX_UNKNOWN_ATTRIBUTES ? unknown.numAttributes : STUN_MAX_UNKNOWN_ATTRIBUTES;
  // An odd count repeats its last type, so that the value stays a multiple of 4 bytes.
  int padded = count + count % 2;
  out.attribute_header(UnknownAttribute, 2 * padded);
  for (int i = 0; i < padded; ++i) out.put16(unknown.attrType[i < count ? i : count - 1]);
}

}  // namespace

unsigned int stunEncodeMessage(const StunMessage& message, char* buf, unsigned int bufLen,
                               const StunAtrString& password, bool verbose) {
  // With room for the header guaranteed, a result of 0 can only mean that the attributes did not
  // fit.
  stun_check(bufLen >= STUN_HEADER_SIZE, "bufLen >= sizeof(StunMsgHdr)");
  wire_writer out(buf, bufLen);
  out.put16(message.msgHdr.msgType);
  // Holds the place of the message length at offset 2, which is known only once the attributes are
  // written and is patched in at the end.
  out.put16(0);
  out.put(message.msgHdr.id.octet, sizeof message.msgHdr.id.octet);
  if (verbose) std::cerr << "Encoding stun message: " << std::endl;
  if (message.hasMappedAddress)
    encode_address(out, MappedAddress, message.mappedAddress, "Encoding MappedAddress: ", verbose);
  if (message.hasResponseAddress)
    encode_address(out, ResponseAddress, message.responseAddress, "Encoding ResponseAddress: ", verbose);
  if (message.hasChangeRequest) {
    if (verbose) std::cerr << "Encoding ChangeRequest: " << message.changeRequest.value << std::endl;
    out.attribute_header(ChangeRequest, 4);
    out.put32(message.changeRequest.value);
  }
  if (message.hasSourceAddress)
    encode_address(out, SourceAddress, message.sourceAddress, "Encoding SourceAddress: ", verbose);
  if (message.hasChangedAddress)
    encode_address(out, ChangedAddress, message.changedAddress, "Encoding ChangedAddress: ", verbose);
  if (message.hasUsername) encodeAtrString(out, Username, message.username, "Encoding Username: ", verbose);
  if (message.hasPassword) encodeAtrString(out, Password, message.password, "Encoding Password: ", verbose);
  if (message.hasErrorCode) encode_error(out, message.errorCode, verbose);
  if (message.hasUnknownAttributes) encode_unknown(out, message.unknownAttributes, verbose);
  if (message.hasReflectedFrom)
    encode_address(out, ReflectedFrom, message.reflectedFrom, "Encoding ReflectedFrom: ", verbose);
  // encode_address applies no XOR, so the bytes sent are the ones already stored in
  // `xorMappedAddress`.
  if (message.hasXorMappedAddress)
    encode_address(out, XorMappedAddress, message.xorMappedAddress, "Encoding XorMappedAddress: ", verbose);
  if (message.xorOnly) {
    if (verbose) std::cerr << "Encoding xorOnly: " << std::endl;
    // This attribute has no value; its presence alone carries the meaning, and it takes just the 4
    // header bytes.
    out.attribute_header(XorOnly, 0);
  }
  if (message.hasServerName) encodeAtrString(out, ServerName, message.serverName, "Encoding ServerName: ", verbose);
  if (message.hasSecondaryAddress)
    encode_address(out, SecondaryAddress, message.secondaryAddress, "Encoding SecondaryAddress: ", verbose);
  if (password.sizeValue > 0) {
    if (verbose) std::cerr << "HMAC with password: " << password.value << std::endl;
    out.attribute_header(MessageIntegrity, STUN_INTEGRITY_SIZE);
    out.put(kIntegrityPlaceholder, STUN_INTEGRITY_SIZE);
  }
  unsigned int size = out.used();
  if (size == 0) return 0;
  // The length field leaves out the 20-byte header: a message with only a ChangeRequest is 28
  // bytes long and carries 8 here. Patching comes after the zero check, so offset 2 is known to
  // have been written.
  out.patch16(2, static_cast<uint16_t>(size - STUN_HEADER_SIZE));
  return size;
}

}  // namespace engine
