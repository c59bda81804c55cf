// NAL unit framing: RBSP conversion both ways, start code scans, NAL headers, the test for more RBSP data.
#include <algorithm>
#include <bit>
#include <cstdio>

#include "engine/media/video/h264/h264_stream.h"

namespace nalparser {

int nal_to_rbsp(const uint8_t* nal_buf, int* nal_size, uint8_t* rbsp_buf, int* rbsp_size) {
  const int capacity = *rbsp_size;
  int in = 1;  // the NAL header is not part of the RBSP
  int out = 0;
  int zeros = 0;
  while (in < *nal_size) {
    uint8_t byte = nal_buf[in];
    if (zeros >= 2 && byte == 0x03) {  // emulation prevention
      zeros = 0;
      ++in;
      continue;
    }
    if (zeros >= 2 && byte == 0x01) {  // a start code prefix: stop before its two zeros
      out -= 2;
      in -= 2;
      break;
    }
    if (out >= capacity) return -1;
    rbsp_buf[out++] = byte;
    zeros = byte == 0 ? zeros + 1 : 0;
    ++in;
  }
  *nal_size = std::max(in, 1);
  *rbsp_size = out;
  return out;
}

int rbsp_to_nal(const uint8_t* rbsp_buf, int rbsp_size, uint8_t* nal_buf, int* nal_size) {
  const int capacity = *nal_size;
  int out = 1;
  int zeros = 0;
  auto put = [&](uint8_t byte) {
    if (out >= capacity) return false;
    nal_buf[out++] = byte;
    return true;
  };
  for (int in = 0; in < rbsp_size; ++in) {
    uint8_t byte = rbsp_buf[in];
    if (zeros == 2 && byte <= 0x03) {
      if (!put(0x03)) return -1;
      zeros = 0;
    }
    if (!put(byte)) return -1;
    zeros = byte == 0 ? zeros + 1 : 0;
  }
  // An RBSP ending in a zero byte (cabac_zero_word) is closed by one more emulation prevention byte.
  if (zeros > 0 && !put(0x03)) return -1;
  *nal_size = out;
  return out;
}

namespace {

bool is_start_code_at(const uint8_t* buf, int i) { return buf[i] == 0 && buf[i + 1] == 0 && buf[i + 2] == 1; }

bool ends_unit_at(const uint8_t* buf, int i) { return buf[i] == 0 && buf[i + 1] == 0 && buf[i + 2] <= 1; }

}  // namespace

int find_nal_unit(const uint8_t* buf, int size, int* nal_start, int* nal_end) {
  *nal_start = 0;
  *nal_end = 0;
  int i = 0;
  while (i + 3 <= size && !is_start_code_at(buf, i)) ++i;
  if (i + 3 > size) return 0;
  i += 3;
  *nal_start = i;
  while (i + 3 <= size && !ends_unit_at(buf, i)) ++i;
  if (i + 3 > size) {
    *nal_end = size;
    return -1;
  }
  *nal_end = i;
  return *nal_end - *nal_start;
}

// Types 1 to 8 and 24 give 1; FU-A and FU-B give -1 on a start fragment, else the end bit; the aggregation types
// and the types 9 to 23 are reported and the scan goes on.
int find_nal_unit2(const uint8_t* buf, int size, int* nal_start, int* nal_end) {
  for (int offset = 0; offset < size; offset += 2) {
    int type = buf[offset] & 0x1f;
    if ((type >= 1 && type <= 8) || type == 24) {
      *nal_start = offset;
      *nal_end = size;
      return 1;
    }
    if (type == 28 || type == 29) {
      if (size < 2) return 0;
      *nal_start = offset;
      *nal_end = size;
      return (buf[1] & 0x80) ? -1 : (buf[1] >> 6) & 1;
    }
    if (type >= 25 && type <= 27) printf("STAPB,MTAP16,MTAP24\n");
    if (type >= 9 && type <= 23) printf("uknown nal\n");
  }
  return 0;
}

bool is_slice_type(int slice_type, int cmp_type) { return slice_type % 5 == cmp_type % 5; }

bool get_nal_header(nal_t* nal, uint8_t byte) {
  nal->forbidden_zero_bit = byte >> 7;
  nal->nal_ref_idc = (byte >> 5) & 0x03;
  nal->nal_unit_type = byte & 0x1f;
  return nal->nal_unit_type >= 1 && nal->nal_unit_type <= 29;
}

bool more_rbsp_data(const bs_t* b) {
  if (bs_eof(b)) return false;
  const uint8_t* last = b->end - 1;
  while (last >= b->start && *last == 0) --last;
  if (last < b->start) return false;
  size_t stop_bit = static_cast<size_t>(last - b->start) * 8 + (7 - std::countr_zero(*last));
  return bs_pos(b) < stop_bit;
}

bool more_rbsp_trailing_data(const bs_t* b) { return !bs_eof(b); }

}  // namespace nalparser
