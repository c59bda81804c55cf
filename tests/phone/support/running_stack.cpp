#include "running_stack.h"

#include <gtest/gtest.h>
#include <netinet/in.h>

#include <mutex>

#include "sipua/sipua.h"

namespace phone_test {

namespace {

std::mutex sent_mutex;
std::vector<std::string> sent_messages;  // guarded by sent_mutex

void record_sent(osip_message_t* message, int received) {
  if (received != 0 || message == nullptr) return;
  char* text = nullptr;
  size_t length = 0;
  if (osip_message_to_str(message, &text, &length) != 0 || text == nullptr) return;
  std::lock_guard lock(sent_mutex);
  sent_messages.emplace_back(text, length);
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
    if (it->rfind(method + " ", 0) == 0) return *it;
  }
  return {};
}

}  // namespace phone_test
