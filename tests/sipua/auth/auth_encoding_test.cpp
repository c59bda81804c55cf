// Base64 (RFC 4648 section 4) and hexadecimal texts of the authentication code.
//
// Scenarios: full groups, a last group of two characters ("==") giving one byte and of three ("=") giving two;
// decoding stops at the first "="; characters outside the alphabet count as zero; the reported length counts
// the terminating zero byte; encoding pads with "=" and "=="; the test vectors of RFC 4648 section 10 both
// ways; CvtHex writes lower-case digits.
#include <gtest/gtest.h>
#include <osipparser2/osip_port.h>

#include <string>

#include "auth/auth.h"

namespace sipua {
namespace {

std::string decoded(const std::string& text) {
  int length = -1;
  char* bytes = base64_decode_string(text.c_str(), static_cast<int>(text.size()), &length);
  EXPECT_NE(bytes, nullptr);
  EXPECT_GE(length, 1);
  EXPECT_EQ(bytes[length - 1], '\0');
  std::string result(bytes, static_cast<size_t>(length - 1));
  osip_free(bytes);
  return result;
}

std::string encoded(const std::string& bytes) {
  int length = -1;
  char* text = base64_encode_string(reinterpret_cast<const unsigned char*>(bytes.data()),
                                    static_cast<int>(bytes.size()), &length);
  EXPECT_NE(text, nullptr);
  std::string result(text, static_cast<size_t>(length));
  osip_free(text);
  return result;
}

TEST(Base64, RfcVectorsGoBothWays) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, text] : cases) {
    SCOPED_TRACE(plain);
    EXPECT_EQ(decoded(text), plain);
    EXPECT_EQ(encoded(plain), text);
  }
}

TEST(Base64, DecodingStopsAtPaddingAndCountsStrangersAsZero) {
  EXPECT_EQ(decoded("Zg==Zm9v"), "f");
  EXPECT_EQ(decoded("Zm8=Zm9v"), "fo");
  // '*' is outside the alphabet and decodes like 'A'.
  EXPECT_EQ(decoded("Zm*v"), decoded("ZmAv"));
  // Unpadded short groups still give their bytes.
  EXPECT_EQ(decoded("Zg"), "f");
  EXPECT_EQ(decoded("Zm8"), "fo");
}

TEST(Base64, ValuesOfTheAlphabet) {
  const std::pair<char, int> cases[] = {{'A', 0},  {'Z', 25}, {'a', 26}, {'z', 51}, {'0', 52},
                                        {'9', 61}, {'+', 62}, {'/', 63}, {'=', -1}, {'*', 0}};
  for (const auto& [c, value] : cases) EXPECT_EQ(base64_val(c), value) << c;
}

TEST(Hex, DigestIsWrittenInLowerCase) {
  const unsigned char bytes[16] = {0x00, 0x01, 0x7f, 0x80, 0xab, 0xcd, 0xef, 0xff,
                                   0x10, 0x20, 0x30, 0x40, 0x5a, 0xa5, 0x0f, 0xf0};
  char hex[33];
  CvtHex(bytes, hex);
  EXPECT_STREQ(hex, "00017f80abcdefff102030405aa50ff0");
}

}  // namespace
}  // namespace sipua
