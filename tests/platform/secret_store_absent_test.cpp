// The secret store when no Secret Service answers: every call fails, and the program goes on.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/secret_store.h"

namespace {

TEST(SecretStoreAbsent, EveryCallFails) {
  const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const std::string restore = saved ? saved : "";
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tvx-bus", 1);
  const platform::SecretStore store;
  EXPECT_FALSE(store.store_password("sip.example.org", "alice", "pw"));
  EXPECT_EQ(store.password("sip.example.org", "alice"), std::nullopt);
  if (saved) {
    setenv("DBUS_SESSION_BUS_ADDRESS", restore.c_str(), 1);
  } else {
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
}

}  // namespace
