// Bit reader and writer.
#include "engine/media/video/h264/bs.h"

#include <bit>

namespace nalparser {

// Reads and writes single bits of a caller's buffer, the highest bit of each byte first. The
// longer codes are built on bs_read_u1 and bs_write_u1, which alone move the position and check
// for the end. Reading and writing share that one position.
std::unique_ptr<bs_t> bs_new(uint8_t* buf, size_t size) {
  auto b = std::make_unique<bs_t>();
  bs_init(b.get(), buf, size);
  return b;
}

void bs_init(bs_t* b, uint8_t* buf, size_t size) {
  b->start = buf;
  b->p = buf;
  b->end = buf + size;
  b->bits_left = 8;
}

void bs_free(std::unique_ptr<bs_t>) {}

uint32_t bs_read_u1(bs_t* b) {
  if (bs_eof(b)) return 0;
  // Lowered first, so it doubles as the shift: 8 becomes 7 and selects the top bit.
  --b->bits_left;
  uint32_t bit = (*b->p >> b->bits_left) & 1;
  if (b->bits_left == 0) {
    ++b->p;
    b->bits_left = 8;
  }
  return bit;
}

uint32_t bs_read_f(bs_t* b, int n) {
  uint32_t value = 0;
  for (int i = 0; i < n && i < 32; ++i) value = (value << 1) | bs_read_u1(b);
  return value;
}

uint32_t bs_read_u8(bs_t* b) { return bs_read_f(b, 8); }

uint32_t bs_read_ue(bs_t* b) {
  // Counts the zeros before the first 1, then reads as many bits after it: 00101 has two zeros, so
  // the result is 3 + 1 = 4.
  int zeros = 0;
  while (zeros < 32 && !bs_eof(b) && bs_read_u1(b) == 0) ++zeros;
  uint64_t value = (uint64_t{1} << zeros) - 1 + bs_read_f(b, zeros);
  return static_cast<uint32_t>(value);
}

int32_t bs_read_se(bs_t* b) {
  uint32_t k = bs_read_ue(b);
  // Odd codes are positive and even ones zero or negative: 1, 2, 3, 4 become 1, -1, 2, -2.
  if (k & 1) return static_cast<int32_t>((k + 1) / 2);
  return -static_cast<int32_t>(k / 2);
}

void bs_write_u1(bs_t* b, uint32_t v) {
  if (bs_eof(b)) return;
  --b->bits_left;
  uint8_t mask = static_cast<uint8_t>(1u << b->bits_left);
  *b->p = static_cast<uint8_t>((v & 1) ? (*b->p | mask) : (*b->p & ~mask));
  if (b->bits_left == 0) {
    ++b->p;
    b->bits_left = 8;
  }
}

void bs_write_f(bs_t* b, int n, uint32_t v) {
  // Positions from 32 up are written as 0, because shifting a 32-bit value that far is undefined.
  for (int i = n - 1; i >= 0; --i) bs_write_u1(b, i < 32 ? (v >> i) & 1 : 0);
}

void bs_write_u8(bs_t* b, uint32_t v) { bs_write_f(b, 8, v); }

void bs_write_ue(bs_t* b, uint32_t v) {
  if (v == 0) {
    bs_write_u1(b, 1);
    return;
  }
  // Widened to 64 bits so that adding 1 to the largest value does not wrap to 0. For 4 the code is
  // 101, written after two zeros as 00101.
  uint64_t code = uint64_t{v} + 1;
  const int length = static_cast<int>(std::bit_width(code));
  bs_write_f(b, length - 1, 0);
  for (int i = length - 1; i >= 0; --i) bs_write_u1(b, static_cast<uint32_t>((code >> i) & 1));
}

void bs_write_se(bs_t* b, int32_t v) {
  if (v <= 0) {
    bs_write_ue(b, static_cast<uint32_t>(-static_cast<int64_t>(v) * 2));
  } else {
    bs_write_ue(b, static_cast<uint32_t>(static_cast<int64_t>(v) * 2 - 1));
  }
}

}  // namespace nalparser
