// One description of each syntax structure serves three walks: reading a bitstream into a record, writing a record
// into a bitstream, and printing a record. The walks differ only in what they do with each element.
#pragma once

#include <cstdio>

#include "engine/media/video/h264/bs.h"
#include "engine/media/video/h264/h264_stream.h"

namespace nalparser {

struct syntax_reader {
  static constexpr bool reading = true;
  bs_t* b;

  void u(int bits, int& v, const char*, int = -1, int = -1) { v = static_cast<int>(bs_read_f(b, bits)); }
  void ue(int& v, const char*, int = -1, int = -1) { v = static_cast<int>(bs_read_ue(b)); }
  void se(int& v, const char*, int = -1, int = -1) { v = bs_read_se(b); }
  void ue_named(int& v, const char* name, const char*) { ue(v, name); }
  // Optional trailing syntax: present when the bitstream has data before its trailing bits.
  bool more_data(int) const { return more_rbsp_data(b); }
  bool at_end() const { return bs_eof(b); }
  void section(const char*) {}
};

struct syntax_writer {
  static constexpr bool reading = false;
  bs_t* b;

  void u(int bits, int& v, const char*, int = -1, int = -1) { bs_write_f(b, bits, static_cast<uint32_t>(v)); }
  void ue(int& v, const char*, int = -1, int = -1) { bs_write_ue(b, static_cast<uint32_t>(v)); }
  void se(int& v, const char*, int = -1, int = -1) { bs_write_se(b, v); }
  void ue_named(int& v, const char* name, const char*) { ue(v, name); }
  bool more_data(int present) const { return present != 0; }
  bool at_end() const { return false; }
  void section(const char*) {}
};

// Prints " name : value \n", with "[i]" or "[i][j]" behind array elements.
struct syntax_printer {
  static constexpr bool reading = false;

  void u(int, int& v, const char* name, int i = -1, int j = -1) { print(v, name, i, j); }
  void ue(int& v, const char* name, int i = -1, int j = -1) { print(v, name, i, j); }
  void se(int& v, const char* name, int i = -1, int j = -1) { print(v, name, i, j); }
  void ue_named(int& v, const char* name, const char* meaning) { printf(" %s : %d ( %s ) \n", name, v, meaning); }
  bool more_data(int present) const { return present != 0; }
  bool at_end() const { return false; }
  void section(const char* title) { printf("%s\n", title); }

 private:
  static void print(int v, const char* name, int i, int j) {
    if (j >= 0) {
      printf(" %s[%d][%d] : %d \n", name, i, j, v);
    } else if (i >= 0) {
      printf(" %s[%d] : %d \n", name, i, v);
    } else {
      printf(" %s : %d \n", name, v);
    }
  }
};

// Whether a count read from the bitstream (a "minus1" value, or an index) fits a table of `size` entries.
inline bool fits(int value, int size) { return value >= 0 && value < size; }

}  // namespace nalparser
