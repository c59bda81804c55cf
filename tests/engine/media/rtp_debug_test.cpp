// The RTP debugging aids: the numbered buffer dump and the SDES hook.
// Cases: a dump lands in "<folder>/<prefix><suffix>_<4-digit number>" with exactly the bytes given, and a second dump
// of the same number replaces it; an empty buffer gives an empty file; a missing folder, a null name part or null
// data fail with -1 and leave no file; a name longer than any fixed buffer is written whole; the SDES hook keeps
// nothing and accepts a null session.
#include "engine/media/mixer/rtp_debug.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "peers/temp_dir.h"

namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(DumpData, WritesTheNumberedFileWithTheBytesGiven) {
  peers::TempDir folder("rtp-dump");
  const std::string bytes("\x80\x00\x01\xff payload", 12);
  ASSERT_EQ(media::_dump_data(folder.path().c_str(), "rtp", ".in", 7, bytes.data(), bytes.size()), 0);
  EXPECT_EQ(read_file(folder.path() / "rtp.in_0007"), bytes);

  ASSERT_EQ(media::_dump_data(folder.path().c_str(), "rtp", ".in", 7, "ab", 2), 0);
  EXPECT_EQ(read_file(folder.path() / "rtp.in_0007"), "ab");

  ASSERT_EQ(media::_dump_data(folder.path().c_str(), "rtp", "", 12345, nullptr, 0), 0);
  EXPECT_TRUE(std::filesystem::exists(folder.path() / "rtp_12345"));
  EXPECT_EQ(std::filesystem::file_size(folder.path() / "rtp_12345"), 0u);
}

TEST(DumpData, LongNamesAreWrittenWhole) {
  peers::TempDir folder("rtp-dump");
  const std::string prefix(200, 'p');
  const std::string suffix(40, 's');
  ASSERT_EQ(media::_dump_data(folder.path().c_str(), prefix.c_str(), suffix.c_str(), 1, "x", 1), 0);
  EXPECT_EQ(read_file(folder.path() / (prefix + suffix + "_0001")), "x");
}

struct failing_case {
  const char* what;
  bool folder_exists;
  const char* prefix;
  const char* suffix;
  const void* data;
};

TEST(DumpData, FailuresReturnMinusOneAndLeaveNoFile) {
  const failing_case cases[] = {{"missing folder", false, "rtp", ".in", "x"},
                                {"null prefix", true, nullptr, ".in", "x"},
                                {"null suffix", true, "rtp", nullptr, "x"},
                                {"null data", true, "rtp", ".in", nullptr}};
  for (const failing_case& test : cases) {
    SCOPED_TRACE(test.what);
    peers::TempDir folder("rtp-dump");
    const std::filesystem::path target = test.folder_exists ? folder.path() : folder.path() / "absent";
    EXPECT_EQ(media::_dump_data(target.c_str(), test.prefix, test.suffix, 1, test.data, 1), -1);
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
  }
  EXPECT_EQ(media::_dump_data(nullptr, "rtp", ".in", 1, "x", 1), -1);
}

TEST(SdesHook, KeepsNothing) {
  media::sdes_print(nullptr, 0x12345678u, 1);
  peers::TempDir folder("rtp-dump");
  media::sdes_print(nullptr, 0, 0);
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

}  // namespace
