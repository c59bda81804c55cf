// The file-transfer MESSAGE of the request layer on a running stack, every sent message recorded: the From is the
// account's URI alone with the one tag parameter (no display name, no stack tag), Expires 120, a text/plain body,
// the account's route; nothing goes while the stack's lock stays busy through its 50 attempts.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>

#include "nsip_fixture.h"
#include "peers/sip_text.h"
#include "phone/nsip_commands.h"
#include "running_stack.h"

namespace phone {
namespace {

class FileMessageRequests : public phone_test::NsipFixture {
 protected:
  void SetUp() override {
    make_manager();
    account_ = NServer::ServerWithObject(
        {{"user", "alice"}, {"address", "127.0.0.1:5999"}, {"dispName", "Alice A"}, {"active", true}});
  }

  std::vector<std::string> sent_messages() {
    EXPECT_TRUE(stack_.flush_queued_requests());
    std::vector<std::string> found;
    for (const std::string& message : phone_test::RunningStack::sent()) {
      if (message.rfind("MESSAGE ", 0) == 0 && seen_.insert(message).second) found.push_back(message);
    }
    return found;
  }

  phone_test::RunningStack stack_;
  ServerPtr account_;
  std::set<std::string> seen_;
};

TEST_F(FileMessageRequests, TheAnswerCarriesOnlyTheFileTagInItsFrom) {
  account_->setValue(QStringLiteral("<sip:127.0.0.1:5999;lr>"), QStringLiteral("dnsRoute"));
  ASSERT_TRUE(NSIPCommands::SendFileMessage(QStringLiteral("bob"), "file/message_ab12", "YES", *account_));
  const std::vector<std::string> messages = sent_messages();
  ASSERT_EQ(messages.size(), 1u);
  const std::string& message = messages[0];
  EXPECT_EQ(peers::first_line(message).rfind("MESSAGE sip:bob@127.0.0.1:5999 ", 0), 0u) << message;
  EXPECT_EQ(peers::header_value(message, "From"), "<sip:alice@127.0.0.1>;tag=file/message_ab12") << message;
  EXPECT_EQ(peers::header_value(message, "To"), "<sip:bob@127.0.0.1:5999>") << message;
  EXPECT_EQ(peers::header_value(message, "Expires"), "120");
  EXPECT_EQ(peers::header_value(message, "Content-Type"), "text/plain");
  EXPECT_EQ(peers::header_value(message, "Content-Length"), "3");
  EXPECT_EQ(peers::header_value(message, "Route"), "<sip:127.0.0.1:5999;lr>");
  EXPECT_EQ(peers::message_body(message), "YES");
}

TEST_F(FileMessageRequests, NothingGoesWhileTheLockStaysBusy) {
  // Held by this thread: every attempt of the request layer fails.
  ASSERT_EQ(sipua::sipua_lock(), 0);
  bool sent = true;
  std::thread([&] {
    sent = NSIPCommands::SendFileMessage(QStringLiteral("bob"), "file/message_ab12", "NO", *account_);
  }).join();
  sipua::sipua_unlock();
  EXPECT_FALSE(sent);
  EXPECT_TRUE(sent_messages().empty());
}

}  // namespace
}  // namespace phone
