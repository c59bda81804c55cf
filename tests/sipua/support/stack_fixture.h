// A running stack listening on UDP 127.0.0.1 with a free port, stopped after each test.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "support/trace_capture.h"

namespace sipua_test {

class StackFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The UDP port the stack listens on.
  int stack_port() const;
  // Runs the function while holding the stack's lock.
  void locked(const std::function<void()>& work);

  TraceCapture trace;
};

// Waits until the condition holds or the time is up; true when it held. The default is long because a loaded
// machine may hold the worker's once-a-second passes back for seconds.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds within = std::chrono::milliseconds(10000));

}  // namespace sipua_test
