// The report's sender address: the own card's e-mail when the address book names a card, else $EMAIL.
#include "app/CrashReport/user_email.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstdlib>

#include "peers/eds_session.h"
#include "private_bus.h"

namespace {

TEST(UserEmail, TheOwnCardsAddressGoesBeforeTheEnvironments) {
  int argc = 1;
  char name[] = "user_email_test";
  char* argv[] = {name, nullptr};
  const QCoreApplication app(argc, argv);
  const peers::EdsSession eds;
  setenv("EMAIL", "env@example.org", 1);
  EXPECT_EQ(app::GetUserEmail(), "env@example.org");
  const std::string uid =
      eds.Peer({"add", "BEGIN:VCARD\nVERSION:3.0\nN:Me;Myself\nEMAIL:card@example.org\nEND:VCARD\n"});
  eds.Peer({"set-self", uid});
  // The settings change reaches this process through the event loop.
  platform_test::run_events_until([] { return app::GetUserEmail() == "card@example.org"; });
  EXPECT_EQ(app::GetUserEmail(), "card@example.org");
  EXPECT_EQ(app::GetUserEmail2(), "env@example.org");
  unsetenv("EMAIL");
}

}  // namespace
