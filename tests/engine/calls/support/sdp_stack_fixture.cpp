/*
 * Wraps each stack test: the base fixture is set up first and torn down last, with the count
 * source dropped before its number is zeroed.
 */
#include "support/sdp_stack_fixture.h"

#include "engine/calls/sdp.h"
#include "engine/calls/sound_participants.h"

namespace sdp_test {

void SdpStackTest::SetUp() {
  StackFixture::SetUp();
  engine::sdp_set_fallback_address("127.0.0.1");
  engine::set_participant_count_source([] { return participant_count; });
}

void SdpStackTest::TearDown() {
  engine::set_participant_count_source(nullptr);
  participant_count = 0;
  StackFixture::TearDown();
}

}  // namespace sdp_test
