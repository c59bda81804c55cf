// The byte buffer behind the DataReader interface.
// Scenarios: data that does not fit is not stored; a whole read empties the buffer; a partial read keeps the rest;
// peeking does not move; positions move only within the data; the class-name casts.
#include <gtest/gtest.h>

#include <vector>

#include "engine/media/video/h264/nalparser.h"

namespace {

// GoogleTest builds a new fixture for each test, so no bytes or position carry over from one test
// to the next.
class DataBufferReaderTest : public testing::Test {
 protected:
  void SetUp() override { reader_.Init(nullptr); }
  nalparser::DataBufferReader reader_;
};

TEST_F(DataBufferReaderTest, DataBeyondTheFreeSpaceIsNotStored) {
  // Leaves exactly 10 bytes free. The 11-byte insert is refused whole rather than cut to fit, and
  // the 10-byte insert then shows that the buffer may be filled to the last byte.
  std::vector<uint8_t> data(nalparser::DataBufferReader::kCapacity - 10, 1);
  reader_.InsertData(data.data(), static_cast<uint32_t>(data.size()));
  std::vector<uint8_t> more(11, 2);
  reader_.InsertData(more.data(), static_cast<uint32_t>(more.size()));
  EXPECT_EQ(reader_.GetSize(), data.size());
  reader_.InsertData(more.data(), 10);
  EXPECT_EQ(reader_.GetSize(), nalparser::DataBufferReader::kCapacity);
}

TEST_F(DataBufferReaderTest, AWholeReadEmptiesAndAPartialReadKeepsTheRest) {
  const uint8_t data[] = {1, 2, 3, 4, 5};
  reader_.InsertData(data, 5);
  uint8_t out[8] = {};
  // The count goes in as the bytes wanted and comes back as the bytes delivered: 2 of 5 first,
  // then 8 wanted but only 3 left.
  uint32_t count = 2;
  reader_.ReadData(out, &count);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(out[1], 2);
  EXPECT_EQ(reader_.GetSize(), 3u);
  count = 8;
  reader_.ReadData(out, &count);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(out[0], 3);
  EXPECT_EQ(out[2], 5);
  EXPECT_EQ(reader_.GetSize(), 0u);
  EXPECT_EQ(reader_.GetPosition(), 0u);
}

TEST_F(DataBufferReaderTest, PeekingDoesNotMoveAndPositionsStayWithinTheData) {
  const uint8_t data[] = {9, 8, 7, 6};
  reader_.InsertData(data, 4);
  uint8_t out[4] = {};
  uint32_t count = 2;
  reader_.CacheData(out, &count);
  EXPECT_EQ(out[0], 9);
  EXPECT_EQ(reader_.GetPosition(), 0u);
  // A move past the 4 bytes is ignored, not clamped to the end.
  reader_.MovePosition(5);
  EXPECT_EQ(reader_.GetPosition(), 0u);
  reader_.MovePosition(3);
  EXPECT_EQ(reader_.GetPosition(), 3u);
  reader_.SetPosition(uint64_t{1});
  EXPECT_EQ(reader_.GetPosition(), 1u);
  // Going from 1 to 2 shows that the position is absolute; a relative step would give 3.
  reader_.SetPosition(uint64_t{2});
  EXPECT_EQ(reader_.GetPosition(), 2u);
  reader_.SetPosition(9.0);
  EXPECT_EQ(reader_.GetPosition(), 2u);
  // The end itself is a valid position, unlike 9.0 above, and leaves nothing to read.
  reader_.SetPosition(4.0);
  EXPECT_EQ(reader_.GetSize(), 0u);
}

TEST_F(DataBufferReaderTest, CastsKnowTheBaseClassName) {
  EXPECT_TRUE(reader_.TryStrongCasting(&nalparser::DataReader::GetClassName));
  EXPECT_TRUE(reader_.TryWeakCasting([] { return "DataReader"; }));
  // The same text from another function fails here, so the strong cast goes by the function passed
  // and the weak one by the name it returns.
  EXPECT_FALSE(reader_.TryStrongCasting([] { return "DataReader"; }));
  EXPECT_FALSE(reader_.TryWeakCasting([] { return "Other"; }));
  EXPECT_STREQ(nalparser::DataReader::GetClassName(), "DataReader");
}

TEST_F(DataBufferReaderTest, CloseReleasesTheBuffer) {
  reader_.Close();
  const uint8_t data[] = {1};
  reader_.InsertData(data, 1);
  EXPECT_EQ(reader_.GetSize(), 0u);
}

}  // namespace
