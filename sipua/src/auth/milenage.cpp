// The Milenage functions f1, f1*, f2-f5 and f5* of 3GPP TS 35.206 over AES-128.
#include <cstring>

#include "auth/auth.h"

namespace sipua {

namespace {

using block = uint8_t[16];

// The operator variant configuration field; it has to be the operator's own.
constexpr block kBuiltInOp = {};
block current_op = {};
bool op_overridden = false;

const uint8_t* operator_op() { return op_overridden ? current_op : kBuiltInOp; }

// Rotation (in bytes) and constant (last byte) of f1 and f2..f5*, as TS 35.206 section 4.1 gives them.
struct output_function {
  int rotation;
  uint8_t constant;
};
constexpr output_function kF1 = {8, 0x00};
constexpr output_function kF2F5 = {0, 0x01};
constexpr output_function kF3 = {4, 0x02};
constexpr output_function kF4 = {8, 0x04};
constexpr output_function kF5Star = {12, 0x08};

void xor_into(block target, const uint8_t* other) {
  for (int i = 0; i < 16; ++i) target[i] ^= other[i];
}

// The key schedule and OPc for K, then TEMP = E_K(RAND XOR OPc).
void start(const uint8_t k[16], const uint8_t rand[16], block op_c, block temp) {
  RijndaelKeySchedule(k);
  ComputeOPc(op_c);
  block input;
  std::memcpy(input, rand, 16);
  xor_into(input, op_c);
  RijndaelEncrypt(input, temp);
}

// rot(value XOR OPc, rotation bytes), moving bytes towards the most significant end.
void rotate_masked(const block value, const block op_c, int rotation, block out) {
  for (int i = 0; i < 16; ++i) out[(i + 16 - rotation) % 16] = value[i] ^ op_c[i];
}

// OUT = E_K(rot(value XOR OPc, r) XOR c) XOR OPc.
void output(const output_function& function, const block value, const block op_c, block out) {
  block input;
  rotate_masked(value, op_c, function.rotation, input);
  input[15] ^= function.constant;
  RijndaelEncrypt(input, out);
  xor_into(out, op_c);
}

// OUT1 of f1 and f1*: IN1 = SQN || AMF || SQN || AMF, added to TEMP after its rotation.
void f1_output(const uint8_t k[16], const uint8_t rand[16], const uint8_t sqn[6], const uint8_t amf[2], block out) {
  block op_c, temp, in1;
  start(k, rand, op_c, temp);
  for (std::size_t half = 0; half < 2; ++half) {
    std::memcpy(in1 + half * 8, sqn, 6);
    std::memcpy(in1 + half * 8 + 6, amf, 2);
  }
  block rotated;
  rotate_masked(in1, op_c, kF1.rotation, rotated);
  rotated[15] ^= kF1.constant;
  xor_into(rotated, temp);
  RijndaelEncrypt(rotated, out);
  xor_into(out, op_c);
}

}  // namespace

void set_milenage_op(const uint8_t* op) {
  op_overridden = op != nullptr;
  if (op != nullptr) std::memcpy(current_op, op, 16);
}

void ComputeOPc(uint8_t op_c[16]) {
  RijndaelEncrypt(operator_op(), op_c);
  xor_into(op_c, operator_op());
}

void f1(const uint8_t k[16], const uint8_t rand[16], const uint8_t sqn[6], const uint8_t amf[2], uint8_t mac_a[8]) {
  block out;
  f1_output(k, rand, sqn, amf, out);
  std::memcpy(mac_a, out, 8);
}

void f1star(const uint8_t k[16], const uint8_t rand[16], const uint8_t sqn[6], const uint8_t amf[2], uint8_t mac_s[8]) {
  block out;
  f1_output(k, rand, sqn, amf, out);
  std::memcpy(mac_s, out + 8, 8);
}

void f2345(const uint8_t k[16], const uint8_t rand[16], uint8_t res[8], uint8_t ck[16], uint8_t ik[16], uint8_t ak[6]) {
  block op_c, temp, out;
  start(k, rand, op_c, temp);
  output(kF2F5, temp, op_c, out);
  std::memcpy(ak, out, 6);
  std::memcpy(res, out + 8, 8);
  output(kF3, temp, op_c, ck);
  output(kF4, temp, op_c, ik);
}

void f5star(const uint8_t k[16], const uint8_t rand[16], uint8_t ak[6]) {
  block op_c, temp, out;
  start(k, rand, op_c, temp);
  output(kF5Star, temp, op_c, out);
  std::memcpy(ak, out, 6);
}

}  // namespace sipua
