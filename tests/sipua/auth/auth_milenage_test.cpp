// Milenage (3GPP TS 35.206) and the AES-128 block cipher under it.
//
// Scenarios: FIPS-197's AES-128 vectors (appendix B and C.1); the 3GPP TS 35.207/35.208 test sets 1 to 3 for
// OPc, f1, f1*, f2, f3, f4, f5 and f5*, with each set's OP put in place of the built-in one; the functions give
// the same outputs called in any order (each schedules its own key).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "auth/auth.h"

namespace sipua {
namespace {

// Reads two digits per byte, so "b9b9" gives 0xb9, 0xb9. Testing i + 1 against the size drops an
// odd last digit and also holds for an empty text, where size() - 1 would wrap round. std::stoul
// throws if a pair does not start with a hexadecimal digit.
std::vector<uint8_t> bytes_of(const std::string& hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// bytes must point to at least count bytes. The string is sized beforehand, two digits a byte (6
// bytes give 12 characters), because bytes_to_hex writes into its buffer; digits left unwritten
// would stay zero characters and fail the comparison.
std::string hex_of(const uint8_t* bytes, int count) {
  std::string hex(static_cast<size_t>(count) * 2, '\0');
  bytes_to_hex(bytes, count, hex.data());
  return hex;
}

TEST(Aes128, EncryptsTheFipsVectors) {
  struct aes_case {
    const char* key;
    const char* plain;
    const char* cipher;
  };
  const aes_case cases[] = {
      {.key = "2b7e151628aed2a6abf7158809cf4f3c",
       .plain = "3243f6a8885a308d313198a2e0370734",
       .cipher = "3925841d02dc09fbdc118597196a0b32"},
      {.key = "000102030405060708090a0b0c0d0e0f",
       .plain = "00112233445566778899aabbccddeeff",
       .cipher = "69c4e0d86a7b0430d8cdb78070b4c55a"},
  };
  for (const aes_case& c : cases) {
    SCOPED_TRACE(c.key);
    // RijndaelEncrypt takes no key and works with the schedule left by this call, so the order
    // matters: without it the block would be encrypted under the key of an earlier case.
    RijndaelKeySchedule(bytes_of(c.key).data());
    uint8_t out[16];
    RijndaelEncrypt(bytes_of(c.plain).data(), out);
    EXPECT_EQ(hex_of(out, 16), c.cipher);
  }
}

// Inputs and expected outputs as hexadecimal text. The designated initializers of kTestSets must
// follow the order of these fields, so f5 has to stay before f3 there too.
struct milenage_set {
  const char* k;
  const char* rand;
  const char* sqn;
  const char* amf;
  const char* op;
  const char* op_c;
  const char* f1;
  const char* f1star;
  const char* f2;
  const char* f5;
  const char* f3;
  const char* f4;
  const char* f5star;
};

// TS 35.207 section 4.3 / TS 35.208 section 4.3, test sets 1, 2 and 3.
const milenage_set kTestSets[] = {
    {.k = "465b5ce8b199b49faa5f0a2ee238a6bc",
     .rand = "23553cbe9637a89d218ae64dae47bf35",
     .sqn = "ff9bb4d0b607",
     .amf = "b9b9",
     .op = "cdc202d5123e20f62b6d676ac72cb318",
     .op_c = "cd63cb71954a9f4e48a5994e37a02baf",
     .f1 = "4a9ffac354dfafb3",
     .f1star = "01cfaf9ec4e871e9",
     .f2 = "a54211d5e3ba50bf",
     .f5 = "aa689c648370",
     .f3 = "b40ba9a3c58b2a05bbf0d987b21bf8cb",
     .f4 = "f769bcd751044604127672711c6d3441",
     .f5star = "451e8beca43b"},
    {.k = "0396eb317b6d1c36f19c1c84cd6ffd16",
     .rand = "c00d603103dcee52c4478119494202e8",
     .sqn = "fd8eef40df7d",
     .amf = "af17",
     .op = "ff53bade17df5d4e793073ce9d7579fa",
     .op_c = "53c15671c60a4b731c55b4a441c0bde2",
     .f1 = "5df5b31807e258b0",
     .f1star = "a8c016e51ef4a343",
     .f2 = "d3a628ed988620f0",
     .f5 = "c47783995f72",
     .f3 = "58c433ff7a7082acd424220f2b67c556",
     .f4 = "21a8c1f929702adb3e738488b9f5c5da",
     .f5star = "30f1197061c1"},
    {.k = "fec86ba6eb707ed08905757b1bb44b8f",
     .rand = "9f7c8d021accf4db213ccff0c7f71a6a",
     .sqn = "9d0277595ffc",
     .amf = "725c",
     .op = "dbc59adcb6f9a0ef735477b7fadf8374",
     .op_c = "1006020f0a478bf6b699f15c062e42b3",
     .f1 = "9cabc3e99baf7281",
     .f1star = "95814ba2b3044324",
     .f2 = "8011c48c0c214ed2",
     .f5 = "33484dc2136b",
     .f3 = "5dbdbb2954e8f3cde665b046179a5098",
     .f4 = "59a92d3b476a0443487055cf88b2307b",
     .f5star = "deacdd848cc6"},
};

class Milenage : public testing::Test {
 protected:
  // The operator value outlives a test, so it is withdrawn here, which also happens when an
  // assertion ends the test early. Left in place, it would change the results of later tests in
  // the same process.
  void TearDown() override { set_milenage_op(nullptr); }
};

TEST_F(Milenage, GivesTheOutputsOfTheTestSets) {
  for (const milenage_set& set : kTestSets) {
    SCOPED_TRACE(set.k);
    // Has to come before the calls below: none of them takes the operator value as an argument,
    // and each set has its own.
    set_milenage_op(bytes_of(set.op).data());
    const auto k = bytes_of(set.k);
    const auto rand = bytes_of(set.rand);
    const auto sqn = bytes_of(set.sqn);
    const auto amf = bytes_of(set.amf);

    uint8_t res[8], ck[16], ik[16], ak[6];
    // One call fills the four outputs, and the buffers must have exactly these roles and sizes:
    // res is checked against f2, ck against f3, ik against f4 and ak against f5. Swapping ck and
    // ik would still compile, as both are 16 bytes.
    f2345(k.data(), rand.data(), res, ck, ik, ak);
    EXPECT_EQ(hex_of(res, 8), set.f2);
    EXPECT_EQ(hex_of(ck, 16), set.f3);
    EXPECT_EQ(hex_of(ik, 16), set.f4);
    EXPECT_EQ(hex_of(ak, 6), set.f5);

    uint8_t mac_a[8], mac_s[8], ak_star[6];
    // f1 and f1star get the same four inputs but must differ in result: for the first set
    // 4a9ffac354dfafb3 and 01cfaf9ec4e871e9. f5star needs neither sqn nor amf.
    f1(k.data(), rand.data(), sqn.data(), amf.data(), mac_a);
    f1star(k.data(), rand.data(), sqn.data(), amf.data(), mac_s);
    f5star(k.data(), rand.data(), ak_star);
    EXPECT_EQ(hex_of(mac_a, 8), set.f1);
    EXPECT_EQ(hex_of(mac_s, 8), set.f1star);
    EXPECT_EQ(hex_of(ak_star, 6), set.f5star);

    uint8_t op_c[16];
    // ComputeOPc is given only its output buffer, so the key must be scheduled first. Doing it
    // here keeps the check independent of whatever schedule the functions above left behind.
    RijndaelKeySchedule(k.data());
    ComputeOPc(op_c);
    EXPECT_EQ(hex_of(op_c, 16), set.op_c);
  }
}

TEST_F(Milenage, OutputsDoNotDependOnTheOrderOfCalls) {
  const milenage_set& first = kTestSets[0];
  // Only the key of this set is used, to leave a foreign schedule behind. If f1 worked with the
  // schedule it found instead of making its own from k, the result would not be 4a9ffac354dfafb3.
  const milenage_set& second = kTestSets[2];
  set_milenage_op(bytes_of(first.op).data());
  const auto k = bytes_of(first.k);
  const auto rand = bytes_of(first.rand);
  // Another key scheduled in between must not leak into the next function.
  RijndaelKeySchedule(bytes_of(second.k).data());
  uint8_t mac_a[8];
  f1(k.data(), rand.data(), bytes_of(first.sqn).data(), bytes_of(first.amf).data(), mac_a);
  EXPECT_EQ(hex_of(mac_a, 8), first.f1);
}

}  // namespace
}  // namespace sipua
