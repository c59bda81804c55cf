// The bitstream reader and writer against what x264 writes and what FFmpeg reads.
// Scenarios, for a clip of each encoder setting (the phone's own ultrafast/zerolatency, high profile with B-frames,
// weighted prediction and reordering, and 4:4:4): every SPS, PPS and slice header element we read equals what FFmpeg's
// trace_headers filter reads; writing the SPS and PPS gives x264's own bytes; a slice header written and read again
// gives the same record.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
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

// The elements of the SPS, PPS and slice header sections FFmpeg traces, the extradata copy left out.
Elements ffmpeg_elements(const std::filesystem::path& dir, const std::filesystem::path& clip) {
  std::filesystem::path log = dir / "trace.log";
  run_to_end({"ffmpeg", "-nostdin", "-hide_banner", "-i", clip.string(), "-c", "copy", "-bsf:v", "trace_headers", "-f",
              "null", "-"},
             log);
  static const std::regex element(R"(\] \d+\s+(\S+)\s+[01]+ = (-?\d+))");
  static const std::regex section(R"(\] ([A-Z][A-Za-z ]+)$)");
  Elements elements;
  bool in_header = false;
  bool in_extradata = false;
  std::istringstream lines(read_text(log));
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

class FfmpegCrossCheck : public testing::TestWithParam<ClipSettings> {
 protected:
  void SetUp() override {
    if (!peers::find_program("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    clip_ = make_clip(dir_.path(), GetParam());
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

TEST_P(FfmpegCrossCheck, ParameterSetsAreWrittenAsX264WroteThem) {
  auto h = h264_new();
  int parameter_sets = 0;
  for (const auto& unit : units_) {
    read_nal_unit(h.get(), unit.data(), static_cast<int>(unit.size()));
    if (h->nal.nal_unit_type != 7 && h->nal.nal_unit_type != 8) continue;
    std::vector<uint8_t> written(unit.size() + 64);
    int size = write_nal_unit(h.get(), written.data(), static_cast<int>(written.size()));
    ASSERT_GT(size, 0);
    written.resize(size);
    EXPECT_EQ(written, unit) << "type " << h->nal.nal_unit_type;
    ++parameter_sets;
  }
  EXPECT_GE(parameter_sets, 2);
}

TEST_P(FfmpegCrossCheck, SliceHeadersReadWrittenAndReadAgainAreTheSame) {
  auto h = h264_new();
  int slices = 0;
  for (const auto& unit : units_) {
    read_nal_unit(h.get(), unit.data(), static_cast<int>(unit.size()));
    if (h->nal.nal_unit_type != 1 && h->nal.nal_unit_type != 5) continue;
    std::vector<uint8_t> written(512);
    int size = write_nal_unit(h.get(), written.data(), static_cast<int>(written.size()));
    ASSERT_GT(size, 0);
    auto again = h264_new();
    again->sps = h->sps;
    again->pps = h->pps;
    read_nal_unit(again.get(), written.data(), size);
    EXPECT_TRUE(again->sh == h->sh) << "slice " << slices;
    EXPECT_TRUE(again->nal == h->nal);
    ++slices;
  }
  EXPECT_GE(slices, kClipFrames);  // zerolatency cuts each frame into several slices
}

INSTANTIATE_TEST_SUITE_P(X264Clips, FfmpegCrossCheck, testing::ValuesIn(clip_settings()),
                         [](const testing::TestParamInfo<ClipSettings>& info) { return info.param.name; });

}  // namespace
