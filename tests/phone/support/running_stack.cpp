/*
 * Runs a real SIP stack on a free loopback UDP port and keeps the text of every message it sends.
 * The stack's callback adds to a list shared by the whole process, which the accessors read under
 * the same mutex; the constructor empties it, so only one RunningStack should exist at a time.
 */
#include "running_stack.h"

#include <gtest/gtest.h>
#include <netinet/in.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "sipua/sipua.h"
#include "sipua/sipua_subscribe.h"

namespace phone_test {

namespace {

std::mutex sent_mutex;
std::vector<std::string> sent_messages;  // guarded by sent_mutex

void record_sent(osip_message_t* message, int received) {
  // The callback also reports incoming messages; those are left out.
  if (received != 0 || message == nullptr) return;
  char* text = nullptr;
  size_t length = 0;
  if (osip_message_to_str(message, &text, &length) != 0 || text == nullptr) return;
  std::lock_guard lock(sent_mutex);
  sent_messages.emplace_back(text, length);
  // The text was allocated by osip and is freed here, after the list has taken its copy.
  osip_free(text);
}

}  // namespace

RunningStack::RunningStack() {
  {
    std::lock_guard lock(sent_mutex);
    sent_messages.clear();
  }
  EXPECT_EQ(sipua::sipua_init(), 0);
  sipua::sipua_set_cbsip_message(record_sent);
  EXPECT_EQ(sipua::sipua_listen_addr(IPPROTO_UDP, "127.0.0.1", 0, AF_INET, 0), 0);
  port_ = static_cast<uint16_t>(sipua::sipua_get_sip_port());
}

RunningStack::~RunningStack() { sipua::sipua_quit(); }

std::vector<std::string> RunningStack::sent() {
  std::lock_guard lock(sent_mutex);
  return sent_messages;
}

std::string RunningStack::last_request(const std::string& method) {
  std::lock_guard lock(sent_mutex);
  for (auto it = sent_messages.rbegin(); it != sent_messages.rend(); ++it) {
    // Searches from the newest back. The space ends the method name, and answers cannot match
    // since they start with "SIP/2.0".
    if (it->rfind(method + " ", 0) == 0) return *it;
  }
  return {};
}

// Sends an OPTIONS with a marker of its own and waits up to 10 seconds for it to appear among the
// sent messages. The counter makes each marker new (flush-1, flush-2), so an earlier flush cannot
// satisfy a later one.
bool RunningStack::flush_queued_requests() {
  // To the stack's own port, so that no other program gets it.
  const std::string marker = "flush-" + std::to_string(++flushes_);
  const std::string to = "<sip:" + marker + "@127.0.0.1:" + std::to_string(port_) + ">";
  if (sipua::sipua_lock() != 0) return false;
  osip_message_t* options = nullptr;
  int result = sipua::sipua_message_build_request(&options, "OPTIONS", to.c_str(), "<sip:flush@127.0.0.1>", nullptr);
  if (result == 0) result = sipua::sipua_message_send_request(options);
  // Released on success and failure alike, and before the wait, so that the stack is not held up
  // while this thread polls.
  sipua::sipua_unlock();
  if (result != 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (last_request("OPTIONS").find(marker) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

}  // namespace phone_test
