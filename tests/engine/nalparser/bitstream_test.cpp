// Bit reader and writer, RBSP conversion and the NAL unit scans.
// Scenarios: ue/se codes (ITU-T H.264 clause 9.1) read and written as a table; reads past the end give zeros and
// never move; writes past the end are dropped; emulation prevention both ways (clause 7.4.1); start code scans stay
// inside their buffer; the test for more RBSP data sees the trailing bits.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "engine/media/video/h264/nalparser.h"

namespace {

using namespace nalparser;

// Packs a string of 0s and 1s with the first character in the highest bit and zeros filling up the
// last byte: "00100" becomes 0x20.
std::vector<uint8_t> bits_to_bytes(const std::string& bits) {
  std::vector<uint8_t> bytes((bits.size() + 7) / 8, 0);
  for (size_t i = 0; i < bits.size(); ++i)
    if (bits[i] == '1') bytes[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
  return bytes;
}

TEST(BitReader, ExpGolombCodesReadAsTheStandardTablesGive) {
  struct Case {
    const char* bits;
    uint32_t ue;
    int32_t se;
  };
  // With n leading zeros, ue is 2^n - 1 plus the n bits after the first 1: "000010001" gives 15 +
  // 1 = 16. For se, an odd k becomes (k + 1) / 2 and an even one -k / 2, so 7 reads as 4 and 16 as
  // -8.
  const Case cases[] = {
      {"1", 0, 0},      {"010", 1, 1},    {"011", 2, -1},    {"00100", 3, 2},
      {"00101", 4, -2}, {"00111", 6, -3}, {"0001000", 7, 4}, {"000010001", 16, -8},
  };
  for (const Case& c : cases) {
    auto bytes = bits_to_bytes(c.bits);
    bs_t b;
    bs_init(&b, bytes.data(), bytes.size());
    EXPECT_EQ(bs_read_ue(&b), c.ue) << c.bits;
    // The position must equal the code's own length, so the padding bits have not been consumed.
    EXPECT_EQ(bs_pos(&b), std::string(c.bits).size()) << c.bits;
    bs_init(&b, bytes.data(), bytes.size());
    EXPECT_EQ(bs_read_se(&b), c.se) << c.bits;
  }
}

TEST(BitWriter, WritesWhatTheReaderReadsBack) {
  // The lowest int32_t is left out because its se code number would be 2^32, one more than 32 bits
  // can hold; -2147483647 maps to 4294967294 and still fits.
  const int32_t values[] = {0, 1, -1, 2, -2, 100, -100, 65535, -65536, 2147483647, -2147483647};
  std::array<uint8_t, 256> buffer{};
  bs_t w;
  bs_init(&w, buffer.data(), buffer.size());
  for (int32_t v : values) {
    bs_write_ue(&w, static_cast<uint32_t>(v < 0 ? -static_cast<int64_t>(v) : v));
    bs_write_se(&w, v);
    // The fixed pattern 10101 after each pair shows at once when a code before it was written or
    // read with a wrong number of bits.
    bs_write_f(&w, 5, 0x15);
  }
  bs_t r;
  bs_init(&r, buffer.data(), buffer.size());
  for (int32_t v : values) {
    EXPECT_EQ(bs_read_ue(&r), static_cast<uint32_t>(v < 0 ? -static_cast<int64_t>(v) : v));
    EXPECT_EQ(bs_read_se(&r), v);
    EXPECT_EQ(bs_read_f(&r, 5), 0x15u);
  }
  EXPECT_EQ(bs_pos(&r), bs_pos(&w));
}

TEST(BitReader, ReadsPastTheEndGiveZerosAndStayPut) {
  uint8_t byte = 0xFF;
  bs_t b;
  bs_init(&b, &byte, 1);
  EXPECT_EQ(bs_read_f(&b, 4), 0xFu);
  // Only four bits are left, and they become the high bits of the result, with zeros for the
  // missing ones: 1111 0000.
  EXPECT_EQ(bs_read_f(&b, 8), 0xF0u);
  EXPECT_TRUE(bs_eof(&b));
  EXPECT_EQ(bs_read_ue(&b), 0u);
  EXPECT_EQ(bs_read_u8(&b), 0u);
  EXPECT_EQ(b.p, b.end);
  EXPECT_EQ(bs_read_f(&b, 0), 0u);
}

TEST(BitWriter, BitsBeyondTheEndAreDropped) {
  // The writer is told of one byte only; 0xAB in the second is a guard that must survive the eight
  // surplus bits.
  std::array<uint8_t, 2> buffer{0, 0xAB};
  bs_t w;
  bs_init(&w, buffer.data(), 1);
  bs_write_f(&w, 16, 0xFFFF);
  EXPECT_EQ(buffer[0], 0xFF);
  EXPECT_EQ(buffer[1], 0xAB);
}

TEST(Rbsp, EmulationPreventionIsRemovedAndRestored) {
  // A 0x03 goes in wherever two zeros are followed by a byte of 3 or less, and the count of zeros
  // then starts afresh. That happens four times here, so 13 bytes become 18 with the header byte.
  const std::vector<uint8_t> rbsp = {0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x02, 0x00, 0x00, 0x03, 0x80};
  const std::vector<uint8_t> nal = {0x67, 0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x00, 0x01,
                                    0x00, 0x00, 0x03, 0x02, 0x00, 0x00, 0x03, 0x03, 0x80};
  std::vector<uint8_t> written(64);
  // The caller supplies the NAL header; the conversion writes from the second byte on but counts
  // the header in its result.
  written[0] = 0x67;
  // The size is the buffer's capacity going in and the number of bytes used coming out.
  int written_size = static_cast<int>(written.size());
  ASSERT_EQ(rbsp_to_nal(rbsp.data(), static_cast<int>(rbsp.size()), written.data(), &written_size),
            static_cast<int>(nal.size()));
  written.resize(written_size);
  EXPECT_EQ(written, nal);

  std::vector<uint8_t> read(64);
  int nal_size = static_cast<int>(nal.size());
  int read_size = static_cast<int>(read.size());
  ASSERT_EQ(nal_to_rbsp(nal.data(), &nal_size, read.data(), &read_size), static_cast<int>(rbsp.size()));
  read.resize(read_size);
  EXPECT_EQ(read, rbsp);
  EXPECT_EQ(nal_size, static_cast<int>(nal.size()));
}

TEST(Rbsp, ConversionStopsAtAStartCodeAndAtAFullBuffer) {
  const std::vector<uint8_t> nal = {0x65, 0x11, 0x22, 0x00, 0x00, 0x01, 0x33};
  std::vector<uint8_t> rbsp(16);
  int nal_size = static_cast<int>(nal.size());
  int rbsp_size = static_cast<int>(rbsp.size());
  EXPECT_EQ(nal_to_rbsp(nal.data(), &nal_size, rbsp.data(), &rbsp_size), 2);
  // The header and two payload bytes were consumed; the start code at offset 3 is not part of the
  // unit.
  EXPECT_EQ(nal_size, 3);
  EXPECT_EQ(rbsp[0], 0x11);
  EXPECT_EQ(rbsp[1], 0x22);

  // Both sizes were overwritten by the first call and have to be set again. With room for one byte
  // the second payload byte does not fit, which gives -1 instead of a shortened result.
  nal_size = static_cast<int>(nal.size());
  rbsp_size = 1;
  EXPECT_EQ(nal_to_rbsp(nal.data(), &nal_size, rbsp.data(), &rbsp_size), -1);
}

TEST(FindNalUnit, FindsUnitsBetweenStartCodesWithoutReadingPastTheBuffer) {
  const std::vector<uint8_t> stream = {0x00, 0x00, 0x00, 0x01, 0x67, 0xAA, 0x00, 0x00, 0x01, 0x68, 0xBB};
  int start = -1, end = -1;
  EXPECT_EQ(find_nal_unit(stream.data(), static_cast<int>(stream.size()), &start, &end), 2);
  EXPECT_EQ(start, 4);
  EXPECT_EQ(end, 6);
  // No start code follows the last unit, so the result is -1 while start and end are still set,
  // the end at the end of the buffer. Offsets count from the pointer passed in, here byte 6 of the
  // stream.
  EXPECT_EQ(find_nal_unit(stream.data() + end, static_cast<int>(stream.size()) - end, &start, &end), -1);
  EXPECT_EQ(start, 3);
  EXPECT_EQ(end, 5);
  const uint8_t none[] = {0x00, 0x00};
  EXPECT_EQ(find_nal_unit(none, 2, &start, &end), 0);
  EXPECT_EQ(find_nal_unit(none, 0, &start, &end), 0);
}

TEST(FindNalUnit2, ReportsSinglePacketsAndFragmentBits) {
  struct Case {
    std::vector<uint8_t> payload;
    int result;
  };
  // The low five bits of the first byte are the type, 28 for 0x7C. In such a fragment the second
  // byte tells the rest: 0x80 marks the start, 0x40 the end.
  const Case cases[] = {
      {{0x65, 0x00}, 1},   // IDR slice
      {{0x78, 0x00}, 1},   // STAP-A
      {{0x7C, 0x85}, -1},  // FU-A start
      {{0x7C, 0x45}, 1},   // FU-A end
      {{0x7C, 0x05}, 0},   // FU-A middle
      {{0x00, 0x00}, 0},   // nothing known
  };
  for (const Case& c : cases) {
    int start = -1, end = -1;
    EXPECT_EQ(find_nal_unit2(c.payload.data(), static_cast<int>(c.payload.size()), &start, &end), c.result)
        << static_cast<int>(c.payload[0]);
  }
}

TEST(MoreRbspData, IsFalseOnlyAtTheTrailingBits) {
  uint8_t data[] = {0xA0, 0x80, 0x00};  // 1 0 1, then the stop bit of the second byte
  bs_t b;
  bs_init(&b, data, sizeof data);
  // The last 1 bit in the buffer is taken as the stop bit, here the first bit of the second byte,
  // and the zero byte after it does not count as data. After eight bits the reader stands on it
  // and only trailing bits remain.
  EXPECT_TRUE(more_rbsp_data(&b));
  bs_read_f(&b, 8);
  EXPECT_FALSE(more_rbsp_data(&b));
  EXPECT_TRUE(more_rbsp_trailing_data(&b));
}

TEST(SmallFunctions, SliceTypesCompareModuloFiveAndHeadersSplit) {
  EXPECT_TRUE(is_slice_type(7, SH_SLICE_TYPE_I));
  EXPECT_FALSE(is_slice_type(6, SH_SLICE_TYPE_P));
  nal_t nal{};
  // 0x67 is 0 11 00111 in bits: reference idc 3 and type 7. 0x1E splits into 0 and type 30 and is
  // refused.
  EXPECT_TRUE(get_nal_header(&nal, 0x67));
  EXPECT_EQ(nal.nal_ref_idc, 3);
  EXPECT_EQ(nal.nal_unit_type, 7);
  EXPECT_FALSE(get_nal_header(&nal, 0x1E));
}

}  // namespace
