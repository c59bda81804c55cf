// The running-stack fixture of the stack's tests.
#include "support/stack_fixture.h"

#include <netinet/in.h>

#include <thread>

#include "core/sipua_internal.h"
#include "sipua/sipua.h"
#include "transport/transport.h"

namespace sipua_test {

// Starts the stack for each test on UDP port 0, so the system picks a free port that stack_port()
// reads back, and quits it in TearDown.
void StackFixture::SetUp() {
  ASSERT_EQ(sipua::sipua_init(), 0);
  ASSERT_EQ(sipua::sipua_listen_addr(IPPROTO_UDP, "127.0.0.1", 0, AF_INET, 0), 0);
}

void StackFixture::TearDown() { sipua::sipua_quit(); }

int StackFixture::stack_port() const { return sipua::tl_udp.port; }

// A failed lock returns from this function only: the work is skipped and the test body goes on.
void StackFixture::locked(const std::function<void()>& work) {
  ASSERT_EQ(sipua::sipua_lock(), 0);
  work();
  sipua::sipua_unlock();
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds within) {
  auto deadline = std::chrono::steady_clock::now() + within;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Counts a condition that came true during the last sleep.
  return condition();
}

}  // namespace sipua_test
