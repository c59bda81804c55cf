// A running stack for the SDP tests, with the fallback address on loopback and the media engine's participant count
// given by the test.
#pragma once

#include "support/stack_fixture.h"

namespace sdp_test {

class SdpStackTest : public sipua_test::StackFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // What the SDP code reads as the media engine's participant count; 0 again after each test.
  static inline int participant_count = 0;
};

}  // namespace sdp_test
