// The DTMF queue of the mixer thread:
// - keys come out in the order they were typed, also when slots are freed and taken again while keys wait;
// - twenty keys wait at most: the 21st is dropped, and room comes back once the first is sent;
// - the free-slot value 127 cannot be queued; freeing a null or foreign pointer does nothing.
#include "engine/media/dtmf/dtmf_queue.h"

#include <gtest/gtest.h>

#include <vector>

namespace media {
namespace {

// Sends every queued key in turn, as the mixer does: take the next, free it once sent.
std::vector<int> send_all() {
  std::vector<int> sent;
  while (std::uint8_t* key = GetDTMFToSend()) {
    sent.push_back(*key);
    RemoveDTMF(key);
  }
  return sent;
}

// First in the program, before any test has initialised the queue.
TEST(DtmfQueueStartTest, QueueIsEmptyBeforeItIsFirstInitialised) { EXPECT_EQ(GetDTMFToSend(), nullptr); }

class DtmfQueueTest : public ::testing::Test {
 protected:
  void SetUp() override { InitDTMF(); }
};

TEST_F(DtmfQueueTest, KeysGoOutInTheOrderTyped) {
  AddDTMF(1);
  AddDTMF(2);
  AddDTMF(3);
  std::uint8_t* first = GetDTMFToSend();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(*first, 1);
  RemoveDTMF(first);
  AddDTMF(4);  // takes the slot key 1 left behind, and still goes after key 3
  EXPECT_EQ(send_all(), (std::vector<int>{2, 3, 4}));
  EXPECT_EQ(GetDTMFToSend(), nullptr);
}

TEST_F(DtmfQueueTest, KeyBeingSentKeepsItsSlotWhileOthersArrive) {
  AddDTMF(10);
  std::uint8_t* sending = GetDTMFToSend();
  AddDTMF(11);
  AddDTMF(5);
  EXPECT_EQ(GetDTMFToSend(), sending);
  EXPECT_EQ(*sending, 10);
  RemoveDTMF(sending);
  EXPECT_EQ(send_all(), (std::vector<int>{11, 5}));
}

TEST_F(DtmfQueueTest, TwentyFirstKeyIsDroppedUntilRoomComesBack) {
  for (int key = 0; key < 20; ++key) {
    AddDTMF(static_cast<std::uint8_t>(key % 16));
  }
  AddDTMF(15);  // the 21st
  RemoveDTMF(GetDTMFToSend());
  AddDTMF(12);
  std::vector<int> expected;
  for (int key = 1; key < 20; ++key) {
    expected.push_back(key % 16);
  }
  expected.push_back(12);
  EXPECT_EQ(send_all(), expected);
}

TEST_F(DtmfQueueTest, FreeSlotValueCannotBeQueued) {
  AddDTMF(kFreeDTMFSlot);
  EXPECT_EQ(GetDTMFToSend(), nullptr);
  AddDTMF(9);
  AddDTMF(kFreeDTMFSlot);
  AddDTMF(0);
  EXPECT_EQ(send_all(), (std::vector<int>{9, 0}));
}

TEST_F(DtmfQueueTest, FreeingNullOrAForeignPointerDoesNothing) {
  AddDTMF(7);
  std::uint8_t elsewhere = 7;
  RemoveDTMF(nullptr);
  RemoveDTMF(&elsewhere);
  EXPECT_EQ(send_all(), (std::vector<int>{7}));
}

}  // namespace
}  // namespace media
