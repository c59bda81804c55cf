// Bit reader and writer over a byte buffer: fixed-length and Exp-Golomb codes of H.264 (clauses 7.2 and 9.1).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace nalparser {

// The buffer stays the caller's. A reader never goes past the end: bits at or beyond it read as 0. A writer drops
// the bits that would fall at or beyond the end.
struct bs_t {
  uint8_t* start;
  uint8_t* p;     // current byte
  uint8_t* end;   // one past the last byte
  int bits_left;  // bits still unread (unwritten) in the current byte; 8 at a byte boundary
};

std::unique_ptr<bs_t> bs_new(uint8_t* buf, size_t size);
void bs_init(bs_t* b, uint8_t* buf, size_t size);
void bs_free(std::unique_ptr<bs_t> b);

inline bool bs_eof(const bs_t* b) { return b->p >= b->end; }
inline bool bs_byte_aligned(const bs_t* b) { return b->bits_left == 8; }
// Bits read or written so far.
inline size_t bs_pos(const bs_t* b) { return static_cast<size_t>(b->p - b->start) * 8 + (8 - b->bits_left); }
// Bytes touched so far, the partly written one included.
inline size_t bs_bytes_used(const bs_t* b) { return static_cast<size_t>(b->p - b->start) + (b->bits_left < 8); }

uint32_t bs_read_u1(bs_t* b);
// n bits, most significant first; n of 0 or less gives 0, n is at most 32.
uint32_t bs_read_f(bs_t* b, int n);
uint32_t bs_read_u8(bs_t* b);
uint32_t bs_read_ue(bs_t* b);
int32_t bs_read_se(bs_t* b);

void bs_write_u1(bs_t* b, uint32_t v);
void bs_write_f(bs_t* b, int n, uint32_t v);
void bs_write_u8(bs_t* b, uint32_t v);
void bs_write_ue(bs_t* b, uint32_t v);
void bs_write_se(bs_t* b, int32_t v);

// Bits of the Exp-Golomb code of v, as the writers above write it.
inline int bs_ue_bits(uint32_t v) { return 2 * static_cast<int>(std::bit_width(uint64_t{v} + 1)) - 1; }
inline int bs_se_bits(int32_t v) {
  return bs_ue_bits(static_cast<uint32_t>(v <= 0 ? -int64_t{v} * 2 : int64_t{v} * 2 - 1));
}

}  // namespace nalparser
