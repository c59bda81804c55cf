// The call table and its finders.
// Scenarios:
// - The first search sets the table up: every record free with "ringback.wav" as its tone file.
// - call_find_call by each mode over one table of records in different states; modes above 8 and the unwritten
//   state 5 find nothing; an index outside the table finds nothing.
// - call_locate_call finds by both ids, creates only on request and only with an id above 0, never over a record in
//   use, and stamps the found record with the event's text and type.
// - call_locate_call_by_cid, call_find_empty_call, call_create_call and count_calls follow slot_state and in_use as
//   the request layer reserves and the handlers take records.
// - The line operations: pending calls, the record at an index, the line of a call id and of a record, the first
//   call in use not on hold.
// - call_remove stops running media once and frees the record; ext_mode is set by cid and cleared in one or all.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/calls/calls.h"
#include "engine/calls/sound_control.h"

namespace {

using namespace engine;

// Counts the media stops the table asks for.
class MediaStops : public sound_media_stand_in {
 public:
  int start(call*, int, int, int, int) override { return 0; }
  int close(call* record) override {
    closed.push_back(record);
    return 0;
  }
  std::vector<call*> closed;
};

class CallTableTest : public testing::Test {
 protected:
  void SetUp() override {
    __call_init();
    set_sound_media_stand_in(&media_);
  }
  void TearDown() override { set_sound_media_stand_in(nullptr); }

  static call& put(int index, int cid, int did, int in_use, int slot_state) {
    call& record = calls[index];
    record.cid = cid;
    record.did = did;
    record.in_use = in_use;
    record.slot_state = slot_state;
    return record;
  }

  static sipua::sipua_event event(int type, int cid, int did, const char* text = "Text") {
    sipua::sipua_event e{};
    e.type = type;
    e.cid = cid;
    e.did = did;
    std::strcpy(e.textinfo, text);
    return e;
  }

  static int index_of(const call* record) { return record == nullptr ? -1 : static_cast<int>(record - calls); }

  MediaStops media_;
};

TEST_F(CallTableTest, SetUpLeavesEveryRecordFreeWithTheRingbackTone) {
  calls[2].in_use = 7;
  __call_init();
  for (const call& record : calls) {
    EXPECT_EQ(record.in_use, 0);
    EXPECT_EQ(record.slot_state, SLOT_FREE);
    EXPECT_STREQ(record.local_file, "ringback.wav");
  }
  EXPECT_EQ(count_calls(), 0);
  EXPECT_EQ(call_find_empty_call(), 0);
}

TEST_F(CallTableTest, FindCallModesPickTheFirstMatchingRecord) {
  // 0: free; 1: ringing in, in use; 2: reserved outgoing, not in use; 3: on hold, in use; 4: active, ext_mode 2.
  put(1, 11, 21, 5, SLOT_RINGING_IN);
  put(2, 12, 0, 0, SLOT_CALLING_OUT);
  put(3, 13, 23, 6, SLOT_ON_HOLD);
  put(4, 14, 24, 15, SLOT_ACTIVE).ext_mode = 2;
  struct Case {
    int mode;
    int value;
    int index;
  };
  const Case cases[] = {
      {0, 1, 1},  {0, 0, -1},  {0, 2, -1}, {0, 5, -1},  {0, -1, -1},  // by index, in use only
      {1, 12, 2}, {1, 99, -1},                                        // by cid, in use or not
      {2, 0, 1},  {3, 0, 3},   {4, 0, 1},                             // by state among records in use
      {5, 0, 0},  {6, 0, 2},   {7, 0, -1},                            // by state alone
      {8, 2, 4},  {8, 0, 0},   {9, 0, -1}, {-1, 0, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(index_of(call_find_call(c.mode, c.value)), c.index) << "mode " << c.mode << " value " << c.value;
}

TEST_F(CallTableTest, LocateFindsByBothIdsAndCreatesOnlyWhenAsked) {
  put(1, 11, 21, 5, SLOT_RINGING_IN);
  sipua::sipua_event same = event(15, 11, 21, "ACK");
  EXPECT_EQ(index_of(call_locate_call(&same, 0)), 1);
  EXPECT_EQ(calls[1].in_use, 15);
  EXPECT_STREQ(calls[1].textinfo, "ACK");

  sipua::sipua_event other_dialog = event(6, 11, 22);
  EXPECT_EQ(call_locate_call(&other_dialog, 0), nullptr);
  EXPECT_EQ(index_of(call_locate_call(&other_dialog, 1)), 0);
  EXPECT_EQ(calls[0].cid, 11);
  EXPECT_EQ(calls[0].did, 22);
  EXPECT_EQ(calls[0].hold_state, kHoldNone);
  EXPECT_EQ(calls[0].sdp_session_id, -1);
  EXPECT_EQ(calls[0].sdp_version, -1);
  EXPECT_EQ(calls[0].in_use, 6);

  sipua::sipua_event no_ids = event(6, 0, -1);
  EXPECT_EQ(call_locate_call(&no_ids, 1), nullptr);
  EXPECT_EQ(call_locate_call(nullptr, 1), nullptr);
  EXPECT_EQ(count_calls(), 2);
}

TEST_F(CallTableTest, LocateCreatesNothingWhenEveryRecordIsInUse) {
  for (int index = 0; index < kCallCount; ++index) put(index, index + 1, index + 1, 5, SLOT_ACTIVE);
  sipua::sipua_event stranger = event(6, 40, 40);
  EXPECT_EQ(call_locate_call(&stranger, 1), nullptr);
  for (int index = 0; index < kCallCount; ++index) EXPECT_EQ(calls[index].cid, index + 1);
}

TEST_F(CallTableTest, ReservationIsFoundByCidAndRecreatedForItsCall) {
  int slot = call_find_empty_call();
  ASSERT_EQ(slot, 0);
  call& reserved = put(slot, 31, 0, 0, SLOT_CALLING_OUT);
  reserved.media_audio_port = 10600;
  EXPECT_EQ(call_find_empty_call(), 1);
  EXPECT_EQ(count_calls(), 0);
  EXPECT_EQ(index_of(call_locate_call_by_cid(31)), 0);
  EXPECT_EQ(call_locate_call_by_cid(32), nullptr);

  call* created = call_create_call(32);
  ASSERT_EQ(created, &reserved);
  EXPECT_EQ(created->cid, 32);
  EXPECT_EQ(created->did, -1);
  EXPECT_EQ(created->in_use, -1);
  EXPECT_EQ(created->slot_state, SLOT_FREE);
  EXPECT_EQ(created->media_audio_port, 0);
  EXPECT_STREQ(created->local_file, "ringback.wav");
  EXPECT_EQ(call_create_call(33), nullptr);
}

TEST_F(CallTableTest, IndexPortAndSessionFindersLookAtEveryRecord) {
  calls[3].local_audio_port = 10500;
  calls[4].local_video_port = 11500;
  calls[2].sdp_session_id = 777;
  EXPECT_EQ(get_call_at_index(4), &calls[4]);
  EXPECT_EQ(get_call_at_index(5), nullptr);
  EXPECT_EQ(get_call_at_index(-1), nullptr);
  EXPECT_EQ(call_is_any_on_port(10500), 1);
  EXPECT_EQ(call_is_any_on_port(11500), 0);
  EXPECT_EQ(call_is_any_on_vport(11500), 1);
  EXPECT_EQ(index_of(get_call_with_id(777)), 2);
  EXPECT_EQ(get_call_with_id(778), nullptr);
}

TEST_F(CallTableTest, LineOperationsFollowTheTable) {
  EXPECT_EQ(call_find_active_call(), -1);
  call& held = put(1, 11, 21, 15, SLOT_ON_HOLD);
  held.hold_state = kHoldByPeer;
  call& talking = put(3, 13, 23, 15, SLOT_ACTIVE);
  talking.hold_state = kHoldNone;
  put(4, 14, 0, 0, SLOT_CALLING_OUT).hold_state = kHoldNone;  // reserved, not in use
  EXPECT_EQ(call_get_number_of_pending_calls(), 2);
  EXPECT_EQ(call_get_call(3), &talking);
  EXPECT_EQ(call_get_call(kCallCount), nullptr);
  EXPECT_EQ(call_get_line_number(13), 3);
  EXPECT_EQ(call_get_line_number(14), 4);
  EXPECT_EQ(call_get_line_number(99), -1);
  EXPECT_EQ(call_get_callpos(&held), 1);
  EXPECT_EQ(call_get_callpos(nullptr), -1);
  call stranger{};
  EXPECT_EQ(call_get_callpos(&stranger), -1);
  EXPECT_EQ(call_find_active_call(), 13);
  talking.hold_state = kHoldSent;
  EXPECT_EQ(call_find_active_call(), -1);
}

TEST_F(CallTableTest, RemoveStopsRunningMediaOnceAndFreesTheRecord) {
  call& running = put(1, 11, 21, 15, SLOT_ACTIVE);
  running.media_running = 1;
  running.hold_state = 1;
  running.sdp_session_id = 5;
  EXPECT_EQ(call_remove(&running), 0);
  EXPECT_EQ(media_.closed, std::vector<call*>{&running});
  EXPECT_EQ(running.media_running, -1);
  EXPECT_EQ(running.in_use, 0);
  EXPECT_EQ(running.slot_state, SLOT_FREE);
  EXPECT_EQ(running.hold_state, -1);
  EXPECT_EQ(running.sdp_session_id, -1);
  EXPECT_EQ(running.sdp_version, -1);

  EXPECT_EQ(call_remove(&running), 0);
  EXPECT_EQ(media_.closed.size(), 1u);
  EXPECT_EQ(call_remove(nullptr), -1);
}

TEST_F(CallTableTest, ExtModeIsSetByCidAndClearedInOneOrAll) {
  put(1, 11, 21, 5, SLOT_ACTIVE);
  put(2, 12, 22, 5, SLOT_ACTIVE);
  EXPECT_EQ(call_set_ext_mode(11, 3), &calls[1]);
  EXPECT_EQ(call_set_ext_mode(12, 4), &calls[2]);
  EXPECT_EQ(call_set_ext_mode(99, 1), nullptr);
  call_clear_ext_mode(12);
  EXPECT_EQ(calls[1].ext_mode, 3);
  EXPECT_EQ(calls[2].ext_mode, 0);
  call_set_ext_mode(12, 4);
  call_clear_ext_mode(-1);
  EXPECT_EQ(calls[1].ext_mode, 0);
  EXPECT_EQ(calls[2].ext_mode, 0);
}

}  // namespace
