// STUN messages on the wire (RFC 3489 section 11).
//
// Scenarios: a parse table over datagrams built by hand (bare header, length mismatch, short datagram, address
// family 2 and others, attribute lengths checked before reading, unknown attributes skipped from 0x8000 and failing
// below it, ERROR-CODE lengths 0 to 3 and the longest one, strings of bad lengths, an attribute longer than the
// message); the diagnostic lines of failed attributes; a Binding Request with only CHANGE-REQUEST 0 is 28 bytes
// with header length 8 (section 11.1, 11.2.4); a message with every attribute survives encoding and parsing; the
// password appends the 20-byte MESSAGE-INTEGRITY value; verbose runs name every attribute; a buffer too small gives 0
// bytes instead of an overrun; addresses and ids in diagnostics.
#include "stun_message.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "stun_request.h"

namespace engine {
namespace {

using Bytes = std::vector<unsigned char>;

// Writes the high byte first, the network order of STUN fields, whatever the host's own order:
// 5000 (0x1388) becomes 0x13, 0x88. The second cast keeps just the low eight bits.
void put16(Bytes& out, uint16_t value) {
  out.push_back(static_cast<unsigned char>(value >> 8));
  out.push_back(static_cast<unsigned char>(value));
}

// Builds type, length and value, with the length taken from the value as given and no padding
// added. The tests rely on this to produce lengths such as 5 or 6 that are not multiples of four.
Bytes attribute(uint16_t type, Bytes value) {
  Bytes out;
  put16(out, type);
  put16(out, static_cast<uint16_t>(value.size()));
  out.insert(out.end(), value.begin(), value.end());
  return out;
}

// A Binding Response with the given attributes; the header length counts them.
Bytes message(const std::vector<Bytes>& attributes, uint16_t type = BindResponseMsg) {
  // The body is joined first because the header, written before it, needs its size. That size
  // leaves out the 20 header bytes, so a message without attributes carries length 0.
  Bytes body;
  for (const Bytes& one : attributes) body.insert(body.end(), one.begin(), one.end());
  Bytes out;
  put16(out, type);
  put16(out, static_cast<uint16_t>(body.size()));
  // A fixed transaction id of 1 to 16 keeps the datagrams reproducible; the decoding test expects
  // its last octet to be 16.
  for (int i = 0; i < 16; ++i) out.push_back(static_cast<unsigned char>(i + 1));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

Bytes address_value(uint8_t family) { return {0, family, 0x13, 0x88, 192, 0, 2, 1}; }

// Parses quietly into the caller's message and passes on the verdict. The caller supplies a new
// message for each datagram, so nothing decoded earlier can be mistaken for a result.
bool parses(const Bytes& bytes, StunMessage& parsed) {
  return stunParseMessage(reinterpret_cast<const char*>(bytes.data()), static_cast<unsigned int>(bytes.size()), parsed,
                          false);
}

TEST(StunParse, DatagramsAreAcceptedOrRefusedAsAWhole) {
  struct parse_case {
    const char* name;
    Bytes datagram;
    bool parses;
  };
  // Offset 3 is the low byte of the header length. The header now announces 4 bytes of attributes
  // while the datagram still ends after its 20 header bytes.
  Bytes length_mismatch = message({});
  length_mismatch[3] = 4;
  Bytes longer_than_message = message({attribute(MappedAddress, address_value(IPv4Family))});
  // Offset 23 is 20 header bytes plus 3, the low byte of the attribute's own length. The header
  // length stays right, so the refusal has to come from comparing the attribute with what is left
  // of the message.
  longer_than_message[23] = 12;  // the attribute claims 12 bytes where 8 follow
  // Apart from the bare short buffer and the two datagrams altered above, message() gives every
  // entry a correct header length, so the verdict depends on the attributes. Several entries sit
  // on either side of a limit: an ERROR-CODE has 4 fixed bytes before its reason, so 259 bytes
  // carry the longest accepted reason of 255, and 260 is one too many.
  const parse_case cases[] = {
      {"bare header", message({}), true},
      {"shorter than a header", Bytes(19, 0), false},
      {"header length not the datagram's", length_mismatch, false},
      {"attribute larger than the message", longer_than_message, false},
      {"half an attribute header", message({Bytes{0x80, 0x01}}), false},
      {"IPv4 mapped address", message({attribute(MappedAddress, address_value(IPv4Family))}), true},
      {"address family 2", message({attribute(MappedAddress, address_value(IPv6Family))}), false},
      {"address family 3", message({attribute(ChangedAddress, address_value(3))}), false},
      {"address of 4 bytes", message({attribute(SourceAddress, {0, 1, 0, 1})}), false},
      {"change request of 8 bytes", message({attribute(ChangeRequest, Bytes(8, 0))}), false},
      {"integrity of 16 bytes", message({attribute(MessageIntegrity, Bytes(16, 0))}), false},
      {"unknown optional type 0x8001", message({attribute(0x8001, Bytes(4, 7))}), true},
      {"unknown mandatory type 0x0030", message({attribute(0x0030, Bytes(4, 7))}), false},
      {"error code of 0 bytes", message({attribute(ErrorCode, {})}), false},
      {"error code of 1 byte", message({attribute(ErrorCode, {0})}), false},
      {"error code of 2 bytes", message({attribute(ErrorCode, {0, 0})}), false},
      {"error code of 3 bytes", message({attribute(ErrorCode, {0, 0, 4})}), false},
      {"error code without reason", message({attribute(ErrorCode, {0, 0, 4, 31})}), true},
      {"error code with 255 bytes of reason", message({attribute(ErrorCode, Bytes(259, 'r'))}), true},
      {"error code with 256 bytes of reason", message({attribute(ErrorCode, Bytes(260, 'r'))}), false},
      {"user name of 6 bytes", message({attribute(Username, Bytes(6, 'u'))}), false},
      {"user name of 256 bytes", message({attribute(Username, Bytes(256, 'u'))}), false},
      {"server name of 252 bytes", message({attribute(ServerName, Bytes(252, 's'))}), true},
      {"unknown attributes of 20 bytes", message({attribute(UnknownAttribute, Bytes(20, 0))}), false},
      {"unknown attributes of 6 bytes", message({attribute(UnknownAttribute, Bytes(6, 0))}), false},
      {"xor-only flag", message({attribute(XorOnly, {})}), true},
  };
  for (const parse_case& entry : cases) {
    StunMessage parsed;
    EXPECT_EQ(parses(entry.datagram, parsed), entry.parses) << entry.name;
  }
}

TEST(StunParse, AttributeValuesAreDecodedInHostOrder) {
  // The unknown optional attribute stands before the user name on purpose: the user name decodes
  // properly only if the parser steps over exactly the 8 value bytes it does not understand.
  Bytes datagram = message({attribute(MappedAddress, address_value(IPv4Family)),
                            attribute(ErrorCode, {0, 0, 4, 32, 'N', 'o', 'p', 'e'}),
                            attribute(UnknownAttribute, {0x00, 0x30, 0x00, 0x31}), attribute(0x8001, Bytes(8, 9)),
                            attribute(Username, {'a', 'b', 'c', 'd'})});
  StunMessage parsed;
  ASSERT_TRUE(parses(datagram, parsed));
  EXPECT_EQ(parsed.msgHdr.msgType, BindResponseMsg);
  EXPECT_EQ(parsed.msgHdr.id.octet[15], 16);
  ASSERT_TRUE(parsed.hasMappedAddress);
  // 0x13 * 256 + 0x88 = 4864 + 136 = 5000, so port and address are compared as plain host numbers,
  // with no ntohs or ntohl left to the caller.
  EXPECT_EQ(parsed.mappedAddress.ipv4.port, 5000);
  EXPECT_EQ(parsed.mappedAddress.ipv4.addr, 0xC0000201u);
  ASSERT_TRUE(parsed.hasErrorCode);
  // The code 432 travels as class 4 and number 32 in separate bytes, after two zero bytes.
  EXPECT_EQ(parsed.errorCode.errorClass, 4);
  EXPECT_EQ(parsed.errorCode.number, 32);
  // The reason has no terminator on the wire; the string comparison holds only if the parser adds
  // one after the four characters. The user name below depends on the same.
  EXPECT_STREQ(parsed.errorCode.reason, "Nope");
  ASSERT_TRUE(parsed.hasUnknownAttributes);
  // Each listed type takes two bytes, so a value of 4 bytes gives a count of 2.
  EXPECT_EQ(parsed.unknownAttributes.numAttributes, 2);
  EXPECT_EQ(parsed.unknownAttributes.attrType[1], 0x31);
  EXPECT_STREQ(parsed.username.value, "abcd");
  EXPECT_EQ(parsed.username.sizeValue, 4);
}

TEST(StunParse, FailedAttributesNameThemselves) {
  struct diagnostic_case {
    Bytes datagram;
    std::string lines;
  };
  // The specific cause is printed first and the attribute's name after it. The 12-byte datagram is
  // refused before any attribute is reached and so gets a single line. These lines appear even
  // though parses() asks for no verbose output.
  const diagnostic_case cases[] = {
      {message({attribute(MappedAddress, address_value(IPv6Family))}),
       "ipv6 not supported\nproblem parsing MappedAddress\n"},
      {message({attribute(ReflectedFrom, address_value(7))}), "bad address family: 7\nproblem parsing ReflectedFrom\n"},
      {message({attribute(ChangeRequest, Bytes(5, 0))}),
       "hdr length = 5 expecting 4\nIncorrect size for ChangeRequest\nproblem parsing ChangeRequest\n"},
      {message({attribute(Password, Bytes(5, 'p'))}), "Bad length string 5\nproblem parsing Password\n"},
      {message({attribute(ErrorCode, Bytes(300, 'e'))}), "head on Error too large\nproblem parsing ErrorCode\n"},
      {message({attribute(MessageIntegrity, Bytes(4, 0))}),
       "MessageIntegrity must be 20 bytes\nproblem parsing MessageIntegrity\n"},
      {Bytes(12, 0), "Bad message\n"},
  };
  for (const diagnostic_case& entry : cases) {
    StunMessage parsed;
    // The capture must be ended before the next round starts another, since googletest permits one
    // stderr capture at a time. That is why the check inside it is an EXPECT: an ASSERT would
    // leave the function with the capture still open.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(parses(entry.datagram, parsed));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), entry.lines);
  }
}

TEST(StunEncode, BindingRequestWithOnlyChangeRequestIs28Bytes) {
  StunMessage request;
  stunBuildReqSimple(&request, StunAtrString{}, false, false, 1);
  char buf[STUN_MAX_MESSAGE_SIZE];
  // 20 header bytes, 4 bytes of attribute type and length, and 4 bytes of flags make 28. The empty
  // user name and password must therefore add no attribute of their own.
  ASSERT_EQ(stunEncodeMessage(request, buf, sizeof buf, StunAtrString{}, false), 28u);
  // Type 1, length 8, then the first id octet, which is the last argument given to the builder.
  // The comparison stops there because the other 15 octets differ from request to request.
  const unsigned char expected_start[] = {0x00, 0x01, 0x00, 0x08, 0x01};
  EXPECT_EQ(std::memcmp(buf, expected_start, sizeof expected_start), 0);
  const unsigned char change_request[] = {0x00, 0x03, 0x00, 0x04, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(buf + 20, change_request, sizeof change_request), 0);
}

TEST(StunEncode, RequestsCarryTheirFlagsUserNameAndAFreshId) {
  StunAtrString user{};
  std::strcpy(user.value, "alice123");
  // The size is kept apart from the text and excludes the terminator, so it has to be set along
  // with every copy into the value.
  user.sizeValue = 8;
  StunMessage first;
  StunMessage second;
  stunBuildReqSimple(&first, user, true, true, 3);
  stunBuildReqSimple(&second, user, false, false, 3);
  EXPECT_EQ(first.changeRequest.value, ChangeIpFlag | ChangePortFlag);
  EXPECT_EQ(second.changeRequest.value, 0u);
  EXPECT_TRUE(first.hasUsername);
  EXPECT_EQ(first.msgHdr.id.octet[0], 3);
  // Both ids begin with the requested octet 3, so the difference must come from the remaining 15
  // octets.
  EXPECT_FALSE(first.msgHdr.id == second.msgHdr.id);
}

// Fills in every attribute except MESSAGE-INTEGRITY, which the encoder adds when it is given a
// password. The values differ from one another so that two attributes swapped in coding would be
// noticed.
StunMessage every_attribute() {
  StunMessage full{};
  full.msgHdr.msgType = BindErrorResponseMsg;
  for (int i = 0; i < 16; ++i) full.msgHdr.id.octet[i] = static_cast<unsigned char>(0xA0 + i);
  StunAtrAddress4* addresses[] = {&full.mappedAddress,   &full.responseAddress, &full.sourceAddress,
                                  &full.changedAddress,  &full.reflectedFrom,   &full.xorMappedAddress,
                                  &full.secondaryAddress};
  uint16_t port = 1000;
  for (StunAtrAddress4* address : addresses) {
    *address = StunAtrAddress4{0, IPv4Family, {port, 0xC0000200u + port}};
    ++port;
  }
  full.hasMappedAddress = full.hasResponseAddress = full.hasSourceAddress = full.hasChangedAddress = true;
  full.hasReflectedFrom = full.hasXorMappedAddress = full.hasSecondaryAddress = true;
  full.hasChangeRequest = true;
  full.changeRequest.value = ChangePortFlag;
  full.hasUsername = full.hasPassword = full.hasServerName = true;
  // The three texts are 4, 8 and 16 characters long because the parser refuses strings whose
  // length is not a multiple of four.
  std::strcpy(full.username.value, "user");
  full.username.sizeValue = 4;
  std::strcpy(full.password.value, "password");
  full.password.sizeValue = 8;
  std::strcpy(full.serverName.value, "server-name-text");
  full.serverName.sizeValue = 16;
  full.hasErrorCode = true;
  // Class 4 and number 20 stand for code 420; 17 is the length of the reason without its
  // terminator.
  full.errorCode = StunAtrError{0, 4, 20, "Unknown Attribute", 17};
  full.hasUnknownAttributes = true;
  // An even count fills whole four-byte words, so the list comes back with the same count; the odd
  // case has its own test.
  full.unknownAttributes = StunAtrUnknown{{0x30, 0x31, 0x32, 0x33}, 4};
  full.xorOnly = true;
  return full;
}

TEST(StunEncode, EveryAttributeSurvivesTheRoundTrip) {
  StunMessage full = every_attribute();
  char buf[STUN_MAX_MESSAGE_SIZE];
  unsigned int size = stunEncodeMessage(full, buf, sizeof buf, StunAtrString{}, false);
  // A failed encoding returns 0 and a bare header takes 20 bytes, so anything above 20 shows that
  // attributes were written.
  ASSERT_GT(size, 20u);
  StunMessage parsed;
  ASSERT_TRUE(stunParseMessage(buf, size, parsed, false));
  // Encoding writes every attribute that is present, so a lost or changed one shows in the second encoding.
  char again[STUN_MAX_MESSAGE_SIZE];
  ASSERT_EQ(stunEncodeMessage(parsed, again, sizeof again, StunAtrString{}, false), size);
  EXPECT_EQ(std::memcmp(buf, again, size), 0);
  // Comparing two encodings cannot reveal an attribute that the encoder left out both times, so a
  // few parsed values are also held against the original. The secondary address is the seventh in
  // the list, hence port 1006.
  EXPECT_EQ(parsed.secondaryAddress.ipv4.port, 1006);
  EXPECT_STREQ(parsed.errorCode.reason, "Unknown Attribute");
  EXPECT_TRUE(parsed.xorOnly);
}

TEST(StunEncode, VerboseRunsNameEveryAttribute) {
  StunMessage full = every_attribute();
  char buf[STUN_MAX_MESSAGE_SIZE];
  // One capture spans encoding and parsing, so the text holds the lines of both directions. The
  // parse result is checked with EXPECT to make sure the capture is always collected.
  testing::internal::CaptureStderr();
  // The password is needed here: without one the encoder would have no integrity step to report,
  // and the HMAC line would be missing.
  unsigned int size = stunEncodeMessage(full, buf, sizeof buf, StunAtrString{"1234", 4}, true);
  StunMessage parsed;
  EXPECT_TRUE(stunParseMessage(buf, size, parsed, true));
  std::string lines = testing::internal::GetCapturedStderr();
  for (const char* line : {"Encoding stun message: \n", "Encoding MappedAddress: 192.0.5.232:1000\n",
                           "Encoding ErrorCode: class=4 number=20 reason=Unknown Attribute\n",
                           "Encoding UnknownAttribute: ???\n", "HMAC with password: 1234\n", "Received stun message: ",
                           "MappedAddress = 192.0.5.232:1000\n", "xorOnly = true\n", "ServerName = server-name-text\n"})
    EXPECT_NE(lines.find(line), std::string::npos) << line;
}

TEST(StunEncode, PasswordAppendsTheIntegrityValue) {
  StunMessage request;
  stunBuildReqSimple(&request, StunAtrString{}, false, false, 1);
  StunAtrString password{"1234", 4};
  char buf[STUN_MAX_MESSAGE_SIZE];
  unsigned int size = stunEncodeMessage(request, buf, sizeof buf, password, false);
  // The plain request takes 28 bytes; the integrity attribute adds a 4-byte type and length and
  // its 20-byte value.
  ASSERT_EQ(size, 28u + 24u);
  StunMessage parsed;
  ASSERT_TRUE(stunParseMessage(buf, size, parsed, false));
  ASSERT_TRUE(parsed.hasMessageIntegrity);
  EXPECT_EQ(std::memcmp(parsed.messageIntegrity.hash, "hmac-not-implemented", STUN_INTEGRITY_SIZE), 0);
}

TEST(StunEncode, TooSmallABufferGivesNothing) {
  StunMessage full = every_attribute();
  // The seven address attributes alone need 7 * 12 = 84 bytes after the 20-byte header, so 64
  // bytes run out partway. The result has to be 0, not the length of the part that fitted.
  char buf[64];
  EXPECT_EQ(stunEncodeMessage(full, buf, sizeof buf, StunAtrString{}, false), 0u);
}

TEST(StunEncode, OddUnknownAttributeListIsPaddedToFourBytes) {
  StunMessage answer{};
  answer.msgHdr.msgType = BindErrorResponseMsg;
  answer.hasUnknownAttributes = true;
  // Three types take 6 bytes, a length the parser refuses, so the encoder has to bring the list to
  // 8. The receiver cannot tell the filler from a real entry and counts 4, while the third type
  // stays in its place.
  answer.unknownAttributes = StunAtrUnknown{{0x30, 0x31, 0x32}, 3};
  char buf[STUN_MAX_MESSAGE_SIZE];
  unsigned int size = stunEncodeMessage(answer, buf, sizeof buf, StunAtrString{}, false);
  StunMessage parsed;
  ASSERT_TRUE(stunParseMessage(buf, size, parsed, false));
  EXPECT_EQ(parsed.unknownAttributes.numAttributes, 4);
  EXPECT_EQ(parsed.unknownAttributes.attrType[2], 0x32);
}

TEST(StunText, AddressesAndIdsAreWrittenAsDecimalNumbers) {
  std::ostringstream text;
  UInt128 id{};
  id.octet[0] = 1;
  // 255 shows that an octet is printed as an unsigned number and not as a character or a negative
  // value.
  id.octet[15] = 255;
  text << StunAddress4{3478, 0xC0000201} << " " << id;
  EXPECT_EQ(text.str(), "192.0.2.1:3478 1:0:0:0:0:0:0:0:0:0:0:0:0:0:0:255");
}

}  // namespace
}  // namespace engine
