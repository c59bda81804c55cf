// The RTP depayloader (RFC 6184): single NAL unit packets, STAP-A and FU-A into one Annex B stream.
// Scenarios: single NAL types 1-23 (1-12 appended, others not); FU-A start/middle/end and a lost start; a new start
// while a unit is unfinished drops the unfinished one, and a single NAL unit or STAP-A after it stays; STAP-A with two
// and three units and a truncated one; a stream that outgrows its buffer grows by a fifth and says so; a missing
// payload changes nothing; an SPS whose scaling list delta lies outside -128..127 (clause 7.4.2.1.1) is refused; a
// 4:4:4 SPS has its twelve lists read and written back (clause 7.3.2.1.1); lists are written in their shortest delta
// form (7.3.2.1.1.1); parameter sets are kept by id (7.4.1.2.1) and a slice is read against the PPS it names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/media/video/h264/nalparser.h"

namespace {

using namespace nalparser;

using Bytes = std::vector<uint8_t>;

Bytes payload(uint8_t header, size_t size, uint8_t fill = 0x11) {
  Bytes bytes(size, fill);
  bytes[0] = header;
  return bytes;
}

Bytes stream_of(const h264_stream_t& h) { return Bytes(h.stream_buf.begin(), h.stream_buf.begin() + h.stream_len); }

void feed(h264_stream_t* h, const Bytes& bytes) {
  read_h264_bitstream(h, bytes.data(), static_cast<int>(bytes.size()));
}

TEST(Depayload, SingleNalUnitPacketsOfTypesOneToTwelveAreAppendedBehindAStartCode) {
  for (uint8_t type = 1; type <= 23; ++type) {
    auto h = h264_new();
    Bytes packet = payload(static_cast<uint8_t>(0x40 | type), 100);
    feed(h.get(), packet);
    if (type <= 12) {
      Bytes expected = {0x00, 0x00, 0x00, 0x01};
      expected.insert(expected.end(), packet.begin(), packet.end());
      EXPECT_EQ(stream_of(*h), expected) << int(type);
      EXPECT_EQ(h->complete, 1) << int(type);
    } else {
      EXPECT_EQ(h->stream_len, 0) << int(type);
    }
  }
}

Bytes fu(uint8_t indicator, uint8_t header, uint8_t fill, size_t data_size) {
  Bytes bytes(data_size + 2, fill);
  bytes[0] = indicator;
  bytes[1] = header;
  return bytes;
}

Bytes stap(const std::vector<Bytes>& units) {
  Bytes bytes = {0x78};
  for (const Bytes& unit : units) {
    bytes.push_back(static_cast<uint8_t>(unit.size() >> 8));
    bytes.push_back(static_cast<uint8_t>(unit.size()));
    bytes.insert(bytes.end(), unit.begin(), unit.end());
  }
  return bytes;
}

TEST(Depayload, FuAFragmentsRebuildOneUnit) {
  auto h = h264_new();
  feed(h.get(), fu(0x7C, 0x85, 0xA1, 10));  // NRI 3, FU-A; start, type 5
  EXPECT_EQ(h->complete, 0);
  feed(h.get(), fu(0x7C, 0x05, 0xA2, 10));
  EXPECT_EQ(h->complete, 0);
  feed(h.get(), fu(0x7C, 0x45, 0xA3, 5));
  EXPECT_EQ(h->complete, 1);
  EXPECT_EQ(h->fragments, 0);
  Bytes expected = {0x00, 0x00, 0x00, 0x01, 0x65};
  expected.insert(expected.end(), 10, 0xA1);
  expected.insert(expected.end(), 10, 0xA2);
  expected.insert(expected.end(), 5, 0xA3);
  EXPECT_EQ(stream_of(*h), expected);
}

TEST(Depayload, FragmentsWithoutTheirStartAreDropped) {
  auto h = h264_new();
  feed(h.get(), fu(0x7C, 0x05, 0xA2, 10));
  feed(h.get(), fu(0x7C, 0x45, 0xA3, 5));
  EXPECT_EQ(h->stream_len, 0);
}

TEST(Depayload, ANewStartDropsTheUnitWhoseEndWasLost) {
  auto h = h264_new();
  feed(h.get(), payload(0x67, 4));
  int before = h->stream_len;
  feed(h.get(), fu(0x7C, 0x85, 0xA1, 10));
  feed(h.get(), fu(0x7C, 0x05, 0xA2, 10));  // the end fragment is lost
  feed(h.get(), fu(0x7C, 0x81, 0xB1, 3));
  feed(h.get(), fu(0x7C, 0x41, 0xB2, 3));
  Bytes expected(h->stream_buf.begin(), h->stream_buf.begin() + before);
  expected.insert(expected.end(), {0x00, 0x00, 0x00, 0x01, 0x61, 0xB1, 0xB1, 0xB1, 0xB2, 0xB2, 0xB2});
  EXPECT_EQ(stream_of(*h), expected);
  EXPECT_EQ(h->complete, 1);
}

TEST(Depayload, UnitsAfterABrokenFuAStayWhenTheNextFuAStarts) {
  const Bytes sps = payload(0x67, 4, 0x22);
  const Bytes pps = payload(0x68, 3, 0x33);
  struct Case {
    const char* name;
    Bytes between;
    Bytes kept;  // what the packet between adds to the stream
  };
  const Case cases[] = {
      {"single NAL unit", sps, {0x00, 0x00, 0x00, 0x01, 0x67, 0x22, 0x22, 0x22}},
      {"STAP-A",
       stap({sps, pps}),
       {0x00, 0x00, 0x00, 0x01, 0x67, 0x22, 0x22, 0x22, 0x00, 0x00, 0x00, 0x01, 0x68, 0x33, 0x33}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto h = h264_new();
    feed(h.get(), fu(0x7C, 0x85, 0xA1, 10));  // its end fragment is lost
    feed(h.get(), c.between);
    feed(h.get(), fu(0x7C, 0x81, 0xB1, 3));
    feed(h.get(), fu(0x7C, 0x41, 0xB2, 3));
    Bytes expected = c.kept;
    expected.insert(expected.end(), {0x00, 0x00, 0x00, 0x01, 0x61, 0xB1, 0xB1, 0xB1, 0xB2, 0xB2, 0xB2});
    EXPECT_EQ(stream_of(*h), expected);
  }
}

TEST(Depayload, StapAUnitsEachGetAStartCode) {
  struct Case {
    std::vector<Bytes> units;
    int expected_length;
  };
  const Case cases[] = {
      {{payload(0x67, 10), payload(0x68, 20)}, 38},
      {{payload(0x67, 10), payload(0x68, 20), payload(0x65, 30)}, 72},
  };
  for (const Case& c : cases) {
    auto h = h264_new();
    feed(h.get(), stap(c.units));
    EXPECT_EQ(h->stream_len, c.expected_length);
    EXPECT_EQ(h->complete, 1);
    int start = 0, end = 0;
    EXPECT_NE(find_nal_unit(h->stream_buf.data(), h->stream_len, &start, &end), 0);
    EXPECT_EQ(h->stream_buf[start], c.units[0][0]);
  }
}

TEST(Depayload, ATruncatedStapAKeepsTheWholeUnitsAndStaysIncomplete) {
  auto h = h264_new();
  Bytes packet = stap({payload(0x67, 10), payload(0x68, 20)});
  packet.resize(packet.size() - 5);
  feed(h.get(), packet);
  EXPECT_EQ(h->stream_len, 14);
  EXPECT_EQ(h->complete, 0);
  Bytes no_size = {0x78, 0x00};
  feed(h.get(), no_size);
  EXPECT_EQ(h->stream_len, 14);
}

TEST(Depayload, TheBufferGrowsByAFifthWhenFull) {
  auto h = h264_new();
  testing::internal::CaptureStdout();
  feed(h.get(), payload(0x41, 200000));
  feed(h.get(), payload(0x41, 70000));
  std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed, "realloc h264stream_buf,new size=314572\n");
  EXPECT_EQ(h->stream_buf.size(), 314572u);
  EXPECT_EQ(h->stream_len, 270008);

  Bytes huge = fu(0x7C, 0x85, 0x55, 2000000);  // one fragment larger than a growth step
  testing::internal::CaptureStdout();
  feed(h.get(), huge);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(h->stream_len, 270008 + 5 + 2000000);
  EXPECT_GT(h->stream_buf.size(), static_cast<size_t>(h->stream_len));
}

TEST(ReadNalUnit, ParsesAndAppendsByType) {
  auto h = h264_new();
  EXPECT_EQ(read_nal_unit(h.get(), nullptr, 10), 0);
  uint8_t empty = 0;
  EXPECT_EQ(read_nal_unit(h.get(), &empty, 0), 0);
  EXPECT_EQ(h->nal.nal_unit_type, 0);

  const uint8_t aud[] = {0x09, 0x50};  // primary_pic_type 2, then the stop bit
  EXPECT_EQ(read_nal_unit(h.get(), aud, sizeof aud), 2);
  EXPECT_EQ(h->aud.primary_pic_type, 2);
  EXPECT_EQ(h->stream_len, 6);

  const uint8_t type30[] = {0x1E, 0x12, 0x34};
  read_nal_unit(h.get(), type30, sizeof type30);
  EXPECT_EQ(h->nal.nal_unit_type, 30);
  EXPECT_EQ(h->stream_len, 6);
}

// A NAL unit of that header byte whose RBSP holds what `write` puts, then the trailing bits.
Bytes nal_of(uint8_t header, const std::function<void(bs_t*)>& write) {
  std::vector<uint8_t> rbsp(64, 0);
  bs_t w;
  bs_init(&w, rbsp.data(), rbsp.size());
  write(&w);
  write_rbsp_trailing_bits(&w);
  Bytes nal(128);
  nal[0] = header;
  int nal_size = static_cast<int>(nal.size());
  rbsp_to_nal(rbsp.data(), static_cast<int>(bs_bytes_used(&w)), nal.data(), &nal_size);
  nal.resize(static_cast<std::size_t>(nal_size));
  return nal;
}

// An SPS NAL unit of the fields that `write` puts after profile_idc, the constraint byte and level_idc 30.
Bytes sps_nal(int profile_idc, const std::function<void(bs_t*)>& write) {
  return nal_of(0x67, [&](bs_t* w) {
    bs_write_u8(w, profile_idc);
    bs_write_u8(w, 0);
    bs_write_u8(w, 30);
    write(w);
  });
}

// The SPS fields from log2_max_frame_num_minus4 on: POC type 2, one reference frame, 11x9 macroblocks of frames, no
// cropping and no VUI.
void write_sps_tail(bs_t* w, int log2_max_frame_num_minus4) {
  bs_write_ue(w, log2_max_frame_num_minus4);
  bs_write_ue(w, 2);  // pic_order_cnt_type
  bs_write_ue(w, 1);  // max_num_ref_frames
  bs_write_u1(w, 0);
  bs_write_ue(w, 10);  // pic_width_in_mbs_minus1
  bs_write_ue(w, 8);   // pic_height_in_map_units_minus1
  bs_write_u1(w, 1);   // frame_mbs_only_flag
  bs_write_u1(w, 1);
  bs_write_u1(w, 0);
  bs_write_u1(w, 0);
}

Bytes sps_with_scaling_flags(int chroma_format_idc, bool matrix_present);

// A PPS (id 0 of SPS 0, CAVLC, deblocking control) whose first 4x4 list is the single delta -8: the default matrix.
const Bytes kPpsWithDefaultList = {0x68, 0xCE, 0x3C, 0x61, 0x10, 0x60};

void read(h264_stream_t* h, const Bytes& nal) { read_nal_unit(h, nal.data(), static_cast<int>(nal.size())); }

Bytes written(h264_stream_t* h) {
  Bytes bytes(128);
  const int size = write_nal_unit(h, bytes.data(), static_cast<int>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(std::max(size, 0)));
  return bytes;
}

TEST(ReadNalUnit, AnAuxiliarySliceUpdatesTheSliceHeaderWithoutBeingAppended) {
  auto h = h264_new();
  read(h.get(), sps_with_scaling_flags(1, false));
  read(h.get(), kPpsWithDefaultList);
  const int appended = h->stream_len;
  const uint8_t slice[] = {0x13, 0xB8, 0x40};  // first_mb 0, slice_type 2 (I), pps 0, frame_num 0
  read_nal_unit(h.get(), slice, sizeof slice);
  EXPECT_EQ(h->sh.slice_type, 2);
  EXPECT_EQ(h->stream_len, appended);
}

TEST(ReadNalUnit, CountsBeyondTheirTablesFailAndKeepTheLastRecord) {
  auto h = h264_new();
  // SPS of profile 66 whose num_ref_frames_in_pic_order_cnt_cycle (poc type 1) is 300.
  Bytes nal = sps_nal(66, [](bs_t* w) {
    bs_write_ue(w, 0);
    bs_write_ue(w, 0);
    bs_write_ue(w, 1);
    bs_write_u1(w, 0);
    bs_write_se(w, 0);
    bs_write_se(w, 0);
    bs_write_ue(w, 300);
    for (int i = 0; i < 8; ++i) bs_write_se(w, 1);
  });
  h->sps.level_idc = 41;
  read_nal_unit(h.get(), nal.data(), static_cast<int>(nal.size()));
  EXPECT_EQ(h->sps.level_idc, 41);

  const uint8_t sei_too_long[] = {0x06, 0x05, 0x40, 0x01, 0x02, 0x80};  // payloadSize 64 with 3 bytes left
  read_nal_unit(h.get(), sei_too_long, sizeof sei_too_long);
  EXPECT_TRUE(h->seis.empty());
}

// A High profile SPS (4:2:0, 8 bits) whose first 4x4 scaling list is sent as these deltas.
Bytes sps_with_scaling_deltas(const std::vector<int32_t>& deltas) {
  return sps_nal(100, [&deltas](bs_t* w) {
    bs_write_ue(w, 0);  // seq_parameter_set_id
    bs_write_ue(w, 1);  // chroma_format_idc
    bs_write_ue(w, 0);
    bs_write_ue(w, 0);
    bs_write_u1(w, 0);
    bs_write_u1(w, 1);  // seq_scaling_matrix_present_flag
    bs_write_u1(w, 1);  // list 0 present
    for (int32_t delta : deltas) bs_write_se(w, delta);
    for (int i = 1; i < 8; ++i) bs_write_u1(w, 0);
    write_sps_tail(w, 0);
  });
}

// The first delta followed by fifteen deltas of 0: the list sent in full, repeating its first scale.
Bytes sps_with_scaling_delta(int32_t first_delta) {
  std::vector<int32_t> deltas(16, 0);
  deltas[0] = first_delta;
  return sps_with_scaling_deltas(deltas);
}

TEST(ReadNalUnit, ADefaultScalingMatrixIsKeptAndWrittenBackAsItCame) {
  auto h = h264_new();
  read(h.get(), sps_with_scaling_flags(1, false));
  read(h.get(), kPpsWithDefaultList);
  ASSERT_EQ(h->nal.nal_unit_type, 8);
  EXPECT_EQ(h->pps.scaling.scaling_list_present_flag[0], 1);
  EXPECT_EQ(h->pps.scaling.UseDefaultScalingMatrixFlag[0], 1);
  EXPECT_EQ(h->pps.scaling.UseDefaultScalingMatrixFlag[1], 0);
  EXPECT_EQ(written(h.get()), kPpsWithDefaultList);
}

// A list that repeats its last scale to the end may stop with the delta that gives a next scale of 0 (clause
// 7.3.2.1.1.1); that delta is written where it takes no more bits than the deltas of 0 it replaces.
TEST(WriteNalUnit, ScalingListsAreWrittenInTheirShortestDeltaForm) {
  auto deltas = [](std::initializer_list<std::pair<int32_t, int>> runs) {
    std::vector<int32_t> all;
    for (auto [delta, count] : runs) all.insert(all.end(), static_cast<std::size_t>(count), delta);
    return all;
  };
  const struct {
    const char* list;
    std::vector<int32_t> sent;
    std::vector<int32_t> shortest;
  } cases[] = {
      {"flat 16: se(-16) of 11 bits for 15 zeros", deltas({{8, 1}, {0, 15}}), {8, -16}},
      {"flat 8, not the default: 0 then -8", deltas({{0, 16}}), {0, -8}},
      {"flat 250: the delta wraps modulo 256", deltas({{-14, 1}, {0, 15}}), {-14, 6}},
      {"a run of two: one zero is shorter than se(-23)", deltas({{1, 15}, {0, 1}}), deltas({{1, 15}, {0, 1}})},
      {"7 zeros or se(-4) of 7 bits: the stop", deltas({{4, 1}, {-1, 8}, {0, 7}}), deltas({{4, 1}, {-1, 8}, {-4, 1}})},
      {"no closing run", deltas({{1, 16}}), deltas({{1, 16}})},
      {"the default list", {-8}, {-8}},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.list);
    auto h = h264_new();
    read(h.get(), sps_with_scaling_deltas(each.sent));
    ASSERT_EQ(h->sps.level_idc, 30);
    const sps_t sent = h->sps;
    Bytes bytes = written(h.get());
    EXPECT_EQ(bytes, sps_with_scaling_deltas(each.shortest));
    read(h.get(), bytes);
    EXPECT_TRUE(h->sps == sent);
  }
}

TEST(ReadNalUnit, AScalingDeltaOutsideItsRangeFailsTheSps) {
  const struct {
    int32_t delta;
    int first_scale;  // 0: the SPS is refused
  } cases[] = {{-3, 5}, {-128, 136}, {127, 135}, {128, 0}, {-129, 0}, {2147483628, 0}, {-2147483647, 0}};
  for (const auto& each : cases) {
    SCOPED_TRACE(each.delta);
    auto h = h264_new();
    h->sps.level_idc = 41;
    Bytes nal = sps_with_scaling_delta(each.delta);
    read_nal_unit(h.get(), nal.data(), static_cast<int>(nal.size()));
    if (each.first_scale == 0) {
      EXPECT_EQ(h->sps.level_idc, 41);
    } else {
      EXPECT_EQ(h->sps.level_idc, 30);
      EXPECT_EQ(h->sps.scaling.ScalingList4x4[0][0], each.first_scale);
      EXPECT_EQ(h->sps.scaling.ScalingList4x4[0][15], each.first_scale);
    }
  }
}

// A High 4:4:4 Predictive SPS of the chroma format with, when present, a scaling matrix whose lists are absent but
// the last: eight lists for 4:2:0, twelve for 4:4:4 (clause 7.3.2.1.1), the last one the single delta -8 of the
// default matrix.
Bytes sps_with_scaling_flags(int chroma_format_idc, bool matrix_present) {
  return sps_nal(244, [=](bs_t* w) {
    bs_write_ue(w, 0);  // seq_parameter_set_id
    bs_write_ue(w, chroma_format_idc);
    if (chroma_format_idc == 3) bs_write_u1(w, 0);  // separate_colour_plane_flag
    bs_write_ue(w, 0);
    bs_write_ue(w, 0);
    bs_write_u1(w, 0);
    bs_write_u1(w, matrix_present ? 1 : 0);  // seq_scaling_matrix_present_flag
    if (matrix_present) {
      for (int i = 1; i < (chroma_format_idc == 3 ? 12 : 8); ++i) bs_write_u1(w, 0);
      bs_write_u1(w, 1);
      bs_write_se(w, -8);
    }
    write_sps_tail(w, 0);
  });
}

TEST(ReadNalUnit, EverySpsScalingListOfItsChromaFormatIsReadAndWrittenBack) {
  const struct {
    int chroma_format_idc;
    bool matrix_present;
    int last_list;  // the one present, of the default matrix
  } cases[] = {{1, true, 7}, {3, false, -1}, {3, true, 11}};
  for (const auto& each : cases) {
    SCOPED_TRACE("chroma_format_idc " + std::to_string(each.chroma_format_idc) +
                 (each.matrix_present ? " with" : " without") + " scaling matrix");
    auto h = h264_new();
    Bytes nal = sps_with_scaling_flags(each.chroma_format_idc, each.matrix_present);
    read(h.get(), nal);
    ASSERT_EQ(h->nal.nal_unit_type, 7);
    EXPECT_EQ(h->sps.level_idc, 30);
    EXPECT_EQ(h->sps.chroma_format_idc, each.chroma_format_idc);
    EXPECT_EQ(h->sps.pic_width_in_mbs_minus1, 10);
    EXPECT_EQ(h->sps.pic_height_in_map_units_minus1, 8);
    for (int list = 0; list < 12; ++list) {
      EXPECT_EQ(h->sps.scaling.scaling_list_present_flag[list], list == each.last_list ? 1 : 0) << list;
      EXPECT_EQ(h->sps.scaling.UseDefaultScalingMatrixFlag[list], list == each.last_list ? 1 : 0) << list;
    }
    EXPECT_EQ(written(h.get()), nal);
  }
}

// A Baseline SPS of that id whose frame_num has log2_max_frame_num_minus4 + 4 bits, and a PPS of that id naming an
// SPS (CAVLC, no deblocking control).
Bytes baseline_sps(int sps_id, int log2_max_frame_num_minus4) {
  return sps_nal(66, [=](bs_t* w) {
    bs_write_ue(w, sps_id);
    write_sps_tail(w, log2_max_frame_num_minus4);
  });
}

Bytes cavlc_pps(int pps_id, int sps_id) {
  return nal_of(0x68, [=](bs_t* w) {
    bs_write_ue(w, pps_id);
    bs_write_ue(w, sps_id);
    bs_write_f(w, 2, 0);  // CAVLC, no bottom field POC
    bs_write_ue(w, 0);    // num_slice_groups_minus1
    bs_write_ue(w, 0);
    bs_write_ue(w, 0);
    bs_write_f(w, 3, 0);  // no weighted prediction
    for (int i = 0; i < 3; ++i) bs_write_se(w, 0);
    bs_write_f(w, 3, 0);  // no deblocking control, constrained intra or redundant pictures
  });
}

// Slices name their PPS, which names its SPS (clause 7.4.1.2.1): the slice's frame_num has the length its own SPS
// gives, whatever parameter sets came after.
TEST(ReadNalUnit, ParameterSetsAreKeptByIdAndASliceIsReadWithTheOnesItNames) {
  auto h = h264_new();
  read(h.get(), baseline_sps(31, 0));
  read(h.get(), cavlc_pps(200, 31));
  read(h.get(), baseline_sps(0, 12));
  read(h.get(), cavlc_pps(0, 0));
  ASSERT_EQ(h->pps.pic_parameter_set_id, 0);
  // Non-IDR I slice of PPS 200: frame_num 5 in 4 bits, then slice_qp_delta -1.
  Bytes slice = nal_of(0x01, [](bs_t* w) {
    bs_write_ue(w, 0);  // first_mb_in_slice
    bs_write_ue(w, 7);  // slice_type
    bs_write_ue(w, 200);
    bs_write_f(w, 4, 5);
    bs_write_se(w, -1);
  });
  read(h.get(), slice);
  EXPECT_EQ(h->sh.pic_parameter_set_id, 200);
  EXPECT_EQ(h->sh.frame_num, 5);
  EXPECT_EQ(h->sh.slice_qp_delta, -1);
  EXPECT_EQ(written(h.get()), slice);
}

TEST(ReadNalUnit, SeiMessagesAreReadUpToTheTrailingBits) {
  auto h = h264_new();
  const uint8_t sei[] = {0x06, 0x05, 0x02, 0xAA, 0xBB, 0x06, 0x01, 0xCC, 0x80};
  read_nal_unit(h.get(), sei, sizeof sei);
  ASSERT_EQ(h->seis.size(), 2u);
  EXPECT_EQ(h->seis[0].payloadType, 5);
  EXPECT_EQ(h->seis[0].payload, (Bytes{0xAA, 0xBB}));
  EXPECT_EQ(h->seis[1].payloadType, 6);
  EXPECT_EQ(h->seis[1].payloadSize, 1);
}

}  // namespace
