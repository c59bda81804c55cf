// The bitstream reader and writer against what x264 writes and what FFmpeg reads.
// Scenarios, for a clip of each encoder setting (the phone's own ultrafast/zerolatency, high profile with B-frames,
// weighted prediction and reordering, 4:4:4 with flat, JVT default and custom scaling matrices of twelve lists), for
// two runs with parameter set ids 0 and 1 whose sets all come first, and for a clip whose SPS and PPS were given
// scaling lists by hand whose first delta selects the default list: every SPS, PPS and slice header element we read
// equals what FFmpeg's trace_headers filter reads; writing the SPS and PPS gives the bytes they came in (x264 writes
// the shortest delta form, as we do); the stream with its parameter sets so rewritten decodes to the same frames; a
// slice header written and read again gives the same record.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/media/video/h264/nalparser.h"
#include "ffmpeg_clips.h"
#include "peers/find_program.h"
#include "peers/temp_dir.h"

namespace {

using namespace nalparser;

using namespace nalparser_test;
using Elements = std::map<std::string, std::vector<long long>>;

// Our names where the standard's current edition (FFmpeg's) renamed an element.
const std::map<std::string, std::string> kRenamed = {
    {"ref_pic_list_reordering_flag_l0", "ref_pic_list_modification_flag_l0"},
    {"ref_pic_list_reordering_flag_l1", "ref_pic_list_modification_flag_l1"},
    {"gaps_in_frame_num_value_allowed_flag", "gaps_in_frame_num_allowed_flag"},
};

// Loops our records keep only the last command of, and the trailing bits.
const std::set<std::string> kNotCompared = {
    "reordering_of_pic_nums_idc",
    "modification_of_pic_nums_idc",
    "abs_diff_pic_num_minus1",
    "long_term_pic_num",
    "memory_management_control_operation",
    "difference_of_pic_nums_minus1",
    "long_term_frame_idx",
    "max_long_term_frame_idx_plus1",
    "rbsp_stop_one_bit",
    "rbsp_alignment_zero_bit",
    "cabac_alignment_one_bit",
};

std::string element_name(std::string name) {
  name = name.substr(0, name.find('['));
  auto renamed = kRenamed.find(name);
  return renamed == kRenamed.end() ? name : renamed->second;
}

void add(Elements& elements, const std::string& raw_name, long long value) {
  std::string name = element_name(raw_name);
  if (!kNotCompared.contains(name)) elements[name].push_back(value);
}

std::string trace_headers(const std::filesystem::path& dir, const std::filesystem::path& clip) {
  std::filesystem::path log = dir / (clip.stem().string() + ".trace.log");
  run_to_end({"ffmpeg", "-nostdin", "-hide_banner", "-i", clip.string(), "-c", "copy", "-bsf:v", "trace_headers", "-f",
              "null", "-"},
             log);
  return read_text(log);
}

// The elements of the SPS, PPS and slice header sections FFmpeg traces, the extradata copy left out.
Elements ffmpeg_elements(const std::filesystem::path& dir, const std::filesystem::path& clip) {
  static const std::regex element(R"(\] \d+\s+(\S+)\s+[01]+ = (-?\d+))");
  static const std::regex section(R"(\] ([A-Z][A-Za-z ]+)$)");
  Elements elements;
  bool in_header = false;
  bool in_extradata = false;
  std::istringstream lines(trace_headers(dir, clip));
  for (std::string line; std::getline(lines, line);) {
    if (line.find("trace_headers") == std::string::npos) continue;
    std::smatch match;
    if (line.find("] Extradata") != std::string::npos) {
      in_extradata = true;
    } else if (line.find("] Packet:") != std::string::npos) {
      in_extradata = false;
    } else if (std::regex_search(line, match, section)) {
      std::string title = match[1];
      in_header = title == "Sequence Parameter Set" || title == "Picture Parameter Set" || title == "Slice Header";
    } else if (in_header && !in_extradata && std::regex_search(line, match, element)) {
      add(elements, match[1], std::stoll(match[2]));
    }
  }
  return elements;
}

// The same elements as our printers print them for the clip's SPS, PPS and slices.
Elements our_elements(const std::vector<std::vector<uint8_t>>& units) {
  auto h = h264_new();
  testing::internal::CaptureStdout();
  for (const auto& unit : units) {
    read_nal_unit(h.get(), unit.data(), static_cast<int>(unit.size()));
    int type = h->nal.nal_unit_type;
    if (type == 1 || type == 5 || type == 7 || type == 8) debug_nal(h.get(), &h->nal);
  }
  std::string printed = testing::internal::GetCapturedStdout();
  static const std::regex element(R"(^ (\S+) : (-?\d+) )");
  Elements elements;
  std::istringstream lines(printed);
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (std::regex_search(line, match, element)) add(elements, match[1], std::stoll(match[2]));
  }
  return elements;
}

using Unit = std::vector<uint8_t>;

int unit_type(const Unit& unit) { return unit[0] & 0x1f; }
bool is_parameter_set(const Unit& unit) { return unit_type(unit) == 7 || unit_type(unit) == 8; }

std::vector<Unit> units_of_type(const std::vector<Unit>& units, int type) {
  std::vector<Unit> kept;
  for (const Unit& unit : units)
    if (unit_type(unit) == type) kept.push_back(unit);
  return kept;
}

void append(std::vector<Unit>& to, const std::vector<Unit>& units) { to.insert(to.end(), units.begin(), units.end()); }

// Two runs, parameter set ids 0 (4:2:0, CAVLC) and 1 (4:4:4, CABAC, twelve scaling lists), with every parameter set
// of both first: the second run's PPS comes after the first run's SPS, and its slices after the first run's PPS and
// slices, so that each unit is read right only with the sets its ids name.
std::filesystem::path two_parameter_set_ids(const std::filesystem::path& dir) {
  std::vector<Unit> first = nal_units(read_file(make_clip(dir, clip_settings()[0])));
  std::vector<Unit> second = nal_units(
      read_file(make_clip(dir, {"sps_id_1", {"-preset", "fast", "-x264-params", "sps-id=1:cqm=jvt"}, "yuv444p"})));
  std::vector<Unit> units;
  append(units, units_of_type(second, 7));
  append(units, units_of_type(first, 7));
  append(units, units_of_type(second, 8));
  append(units, units_of_type(first, 8));
  for (const auto* run : {&first, &second})
    for (const Unit& unit : *run)
      if (!is_parameter_set(unit)) units.push_back(unit);
  std::filesystem::path stream = dir / "two_parameter_set_ids.h264";
  write_annex_b(stream, units);
  return stream;
}

// The RBSP bit offset of the first element of that name FFmpeg traces (its offsets count the NAL header too).
size_t traced_offset(const std::string& trace, const std::string& name) {
  std::smatch match;
  if (!std::regex_search(trace, match, std::regex(R"(\] (\d+)\s+)" + name + " ")))
    throw std::runtime_error("not traced: " + name);
  return std::stoul(match[1]) - 8;
}

// The unit with the scaling matrix flag at RBSP bit `flag` (sent as 0) set and `lists` written behind it, every other
// bit kept.
Unit with_scaling_lists(const Unit& unit, size_t flag, const std::function<void(bs_t*)>& lists) {
  Unit rbsp(unit.size());
  int nal_size = static_cast<int>(unit.size());
  int rbsp_size = nal_size;
  nal_to_rbsp(unit.data(), &nal_size, rbsp.data(), &rbsp_size);
  while (rbsp_size > 0 && rbsp[rbsp_size - 1] == 0) --rbsp_size;
  const size_t stop_bit = static_cast<size_t>(rbsp_size) * 8 - 1 - std::countr_zero(rbsp[rbsp_size - 1]);
  bs_t in;
  bs_init(&in, rbsp.data(), static_cast<size_t>(rbsp_size));
  Unit spliced(rbsp.size() + 64, 0);
  bs_t out;
  bs_init(&out, spliced.data(), spliced.size());
  for (size_t bit = 0; bit < stop_bit; ++bit) {
    uint32_t value = bs_read_u1(&in);
    bs_write_u1(&out, bit == flag ? 1 : value);
    if (bit == flag) lists(&out);
  }
  bs_write_u1(&out, 1);  // rbsp_stop_one_bit; the buffer's zeros align it
  Unit nal(spliced.size() * 2);
  nal[0] = unit[0];
  nal_size = static_cast<int>(nal.size());
  rbsp_to_nal(spliced.data(), static_cast<int>(bs_bytes_used(&out)), nal.data(), &nal_size);
  nal.resize(static_cast<size_t>(nal_size));
  return nal;
}

// Lists present (with flag 1) or absent (0); a present list is the single delta -8: the default list.
void default_lists(bs_t* b, const std::vector<int>& present) {
  for (int flag : present) {
    bs_write_u1(b, static_cast<uint32_t>(flag));
    if (flag) bs_write_se(b, -8);
  }
}

// x264's high-profile clip (4:2:0, 8x8 transform) with scaling matrices written into its SPS and PPS by hand.
std::filesystem::path default_lists_by_hand(const std::filesystem::path& dir) {
  std::filesystem::path clip = make_clip(dir, clip_settings()[1]);
  std::string trace = trace_headers(dir, clip);
  const size_t sps_flag = traced_offset(trace, "seq_scaling_matrix_present_flag");
  const size_t pps_flag = traced_offset(trace, "pic_scaling_matrix_present_flag");
  std::vector<Unit> units = nal_units(read_file(clip));
  for (Unit& unit : units) {
    if (unit_type(unit) == 7)
      unit = with_scaling_lists(unit, sps_flag, [](bs_t* b) { default_lists(b, {1, 0, 0, 0, 0, 0, 1, 0}); });
    if (unit_type(unit) == 8) {
      unit = with_scaling_lists(unit, pps_flag, [](bs_t* b) {
        default_lists(b, {0, 1, 0});
        bs_write_u1(b, 1);  // list 3 flat 16: its first scale, then the delta that repeats it to the end
        bs_write_se(b, 8);
        bs_write_se(b, -16);
        default_lists(b, {0, 0, 0, 1});
      });
    }
  }
  std::filesystem::path stream = dir / "default_lists_by_hand.h264";
  write_annex_b(stream, units);
  return stream;
}

struct TestStream {
  std::string name;
  std::function<std::filesystem::path(const std::filesystem::path& dir)> make;
};

void PrintTo(const TestStream& stream, std::ostream* out) { *out << stream.name; }

std::vector<TestStream> test_streams() {
  std::vector<TestStream> streams;
  for (const ClipSettings& settings : clip_settings())
    streams.push_back(
        {settings.name, [settings](const std::filesystem::path& dir) { return make_clip(dir, settings); }});
  streams.push_back({"two_parameter_set_ids", two_parameter_set_ids});
  streams.push_back({"default_lists_by_hand", default_lists_by_hand});
  return streams;
}

class FfmpegCrossCheck : public testing::TestWithParam<TestStream> {
 protected:
  void SetUp() override {
    if (!peers::find_program("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    clip_ = GetParam().make(dir_.path());
    units_ = nal_units(read_file(clip_));
    ASSERT_FALSE(units_.empty());
  }

  peers::TempDir dir_{"tvx-nalparser-"};
  std::filesystem::path clip_;
  std::vector<std::vector<uint8_t>> units_;
};

TEST_P(FfmpegCrossCheck, HeaderElementsEqualWhatFfmpegReads) {
  Elements theirs = ffmpeg_elements(dir_.path(), clip_);
  Elements ours = our_elements(units_);
  ASSERT_GT(theirs.size(), 40u);
  for (const auto& [name, values] : theirs) {
    ASSERT_TRUE(ours.contains(name)) << "not read: " << name;
    EXPECT_EQ(ours[name], values) << name;
  }
  for (const auto& [name, values] : ours) EXPECT_TRUE(theirs.contains(name)) << "read but not in the stream: " << name;
}

// Each unit as read; the SPS and PPS as written back from what was read.
std::vector<Unit> with_parameter_sets_rewritten(const std::vector<Unit>& units) {
  auto h = h264_new();
  std::vector<Unit> rewritten;
  for (const Unit& unit : units) {
    read_nal_unit(h.get(), unit.data(), static_cast<int>(unit.size()));
    rewritten.push_back(unit);
    if (!is_parameter_set(unit)) continue;
    Unit written(unit.size() + 64);
    int size = write_nal_unit(h.get(), written.data(), static_cast<int>(written.size()));
    written.resize(static_cast<size_t>(std::max(size, 0)));
    rewritten.back() = written;
  }
  return rewritten;
}

TEST_P(FfmpegCrossCheck, ParameterSetsAreWrittenBackAsTheyCame) {
  std::vector<Unit> rewritten = with_parameter_sets_rewritten(units_);
  int parameter_sets = 0;
  for (size_t i = 0; i < units_.size(); ++i) {
    if (!is_parameter_set(units_[i])) continue;
    EXPECT_EQ(rewritten[i], units_[i]) << "unit " << i << ", type " << unit_type(units_[i]);
    ++parameter_sets;
  }
  EXPECT_GE(parameter_sets, 2);
}

TEST_P(FfmpegCrossCheck, TheStreamWithItsParameterSetsRewrittenDecodesToTheSameFrames) {
  std::vector<std::string> frames = decoded_frame_lines(dir_.path(), clip_);
  std::filesystem::path rewritten = dir_.path() / "rewritten.h264";
  write_annex_b(rewritten, with_parameter_sets_rewritten(units_));
  EXPECT_GE(frames.size(), static_cast<size_t>(kClipFrames));
  EXPECT_EQ(decoded_frame_lines(dir_.path(), rewritten), frames);
}

TEST_P(FfmpegCrossCheck, SliceHeadersReadWrittenAndReadAgainAreTheSame) {
  auto h = h264_new();
  auto again = h264_new();  // given the same parameter sets
  int slices = 0;
  for (const auto& unit : units_) {
    read_nal_unit(h.get(), unit.data(), static_cast<int>(unit.size()));
    if (is_parameter_set(unit)) read_nal_unit(again.get(), unit.data(), static_cast<int>(unit.size()));
    if (h->nal.nal_unit_type != 1 && h->nal.nal_unit_type != 5) continue;
    std::vector<uint8_t> written(512);
    int size = write_nal_unit(h.get(), written.data(), static_cast<int>(written.size()));
    ASSERT_GT(size, 0);
    read_nal_unit(again.get(), written.data(), size);
    EXPECT_TRUE(again->sh == h->sh) << "slice " << slices;
    EXPECT_TRUE(again->nal == h->nal);
    ++slices;
  }
  EXPECT_GE(slices, kClipFrames);  // zerolatency cuts each frame into several slices
}

INSTANTIATE_TEST_SUITE_P(X264Clips, FfmpegCrossCheck, testing::ValuesIn(test_streams()),
                         [](const testing::TestParamInfo<TestStream>& info) { return info.param.name; });

}  // namespace
