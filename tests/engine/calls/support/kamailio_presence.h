// A running stack and a real kamailio presence server on loopback, with the contact subscriptions of the engine's
// table driven by a SubscriptionLoop. The presence tables are emptied before and after each test.
#pragma once

#include <memory>
#include <string>

#include "peers/kamailio.h"
#include "support/stack_fixture.h"
#include "support/subscription_loop.h"

namespace presence_test {

class KamailioPresenceTest : public sipua_test::StackFixture {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The server's options; presence is switched on whatever they say.
  virtual peers::KamailioOptions options() const { return {}; }

  // "<sip:user@127.0.0.1:port>" on the server.
  std::string uri(const std::string& user) const;
  // Publishes the user's PIDF state ("open", "closed") and waits until kamailio has stored it.
  void publish(const std::string& user, const char* basic);
  // Publishes the PIDF document as the user's state and waits until kamailio has stored it.
  void publish_document(const std::string& user, const std::string& document);
  // Sends the initial presence SUBSCRIBE from the watcher: its sid, or the stack's error.
  int subscribe(const std::string& watcher, const std::string& presentity);
  // Sends in the dialog the refresh the stack sends before a subscription runs out (Expires 600, Event presence).
  void refresh(int did);

  std::unique_ptr<peers::Kamailio> kamailio;
  SubscriptionLoop loop;

 private:
  int publish_status_ = 0;
};

}  // namespace presence_test
