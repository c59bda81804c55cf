// The authorization of new watchers of the user's presence (RFC 3857 watcher authorization, decided locally) over
// stand-ins of the address book and the question window, with a real settings store.
//
// Scenarios:
// - a watcher on block list 1 is refused by its user, by its display name (quotes removed) and by the contact name
//   of its user;
// - a watcher whose address a contact has is allowed; a stranger sending a contact's display name is asked;
// - without a question window the watcher stays pending and nothing is queued;
// - a second SUBSCRIBE of the watcher being asked joins the question and gets the same answer;
// - questions come one at a time in arrival order;
// - allowing adds a contact ("SIP", the bare user without host); blocking puts the user on list 1, switching it on;
// - the dispatch asks nothing for a watcher of its own user name or with list 1 off.
#include "phone/nspy_detector.h"

#include <gtest/gtest.h>

#include "nsip_fixture.h"
#include "peers/sip_text.h"
#include "phone/display_name.h"
#include "presence_stand_ins.h"
#include "running_stack.h"

namespace phone {
namespace {

class Watchers : public phone_test::NsipFixture {
 protected:
  void SetUp() override {
    book_seam_ = &book_;
    make_manager();
    NSpyDetector::SetQuestions(&questions_);
    defaults_->set("block1Enabled", true);
  }
  void TearDown() override {
    // Questions left open end with the test.
    while (!NSpyDetector::Queue().empty()) NSpyDetector::Queue().front()->Action(NSpyDetector::kAllowTag);
    NSpyDetector::SetQuestions(nullptr);
  }

  int detected(const char* user, const char* host, const char* name, int did) {
    return NSpyDetector::DetectedSpy(user, host, name, did, [this](bool allowed, int answered) {
      answers_.append({allowed, answered});
    });
  }

  phone_test::BookStandIn book_;
  phone_test::QuestionsStandIn questions_;
  QList<std::pair<bool, int>> answers_;
};

TEST_F(Watchers, BlockedByUserByNameAndByContactName) {
  defaults_->set("block1", QVariantList{QVariantMap{{"user", "eve"}}, QVariantMap{{"user", "Mallory"}},
                                        QVariantMap{{"user", "Trent T"}}});
  book_.names.insert(QStringLiteral("trent"), QStringLiteral("Trent T"));
  EXPECT_EQ(detected("eve", "tvx.test", "Eve", 1), NSpyDetector::kBlocked);
  EXPECT_EQ(detected("zed", "tvx.test", "\"Mallory\"", 2), NSpyDetector::kBlocked);
  EXPECT_EQ(detected("trent", "tvx.test", "", 3), NSpyDetector::kBlocked);
  EXPECT_TRUE(questions_.shown.isEmpty());
}

TEST_F(Watchers, AContactsAddressIsAllowedAndAContactsNameIsAsked) {
  book_.names.insert(QStringLiteral("bob@tvx.test"), QStringLiteral("Bob"));
  EXPECT_EQ(detected("bob", "tvx.test", "Whoever", 1), NSpyDetector::kAllowed);
  EXPECT_EQ(detected("mallory", "evil.test", "Bob", 2), NSpyDetector::kAsked);
  ASSERT_EQ(questions_.shown.size(), 1);
  EXPECT_EQ(std::get<1>(questions_.shown[0]), QStringLiteral("Bob would like to see your presence. Allow?"));
  EXPECT_EQ(std::get<2>(questions_.shown[0]), QStringLiteral("Presence request on evil.test"));
  EXPECT_TRUE(answers_.isEmpty());
}

TEST_F(Watchers, WithoutAWindowTheWatcherStaysPending) {
  NSpyDetector::SetQuestions(nullptr);
  EXPECT_EQ(detected("zed", "tvx.test", "Zed", 1), NSpyDetector::kAsked);
  EXPECT_TRUE(NSpyDetector::Queue().empty());
  questions_.can_show = false;
  NSpyDetector::SetQuestions(&questions_);
  EXPECT_EQ(detected("zed", "tvx.test", "Zed", 2), NSpyDetector::kAsked);
  EXPECT_TRUE(NSpyDetector::Queue().empty());
  EXPECT_TRUE(answers_.isEmpty());
}

TEST_F(Watchers, ASecondSubscribeJoinsTheQuestion) {
  EXPECT_EQ(detected("zed", "tvx.test", "Zed", 1), NSpyDetector::kAsked);
  EXPECT_EQ(detected("zed", "tvx.test", "Zed", 2), NSpyDetector::kAsked);
  EXPECT_EQ(questions_.shown.size(), 1);
  ASSERT_EQ(NSpyDetector::Queue().size(), 1u);
  NSpyDetector::Queue().front()->Action(NSpyDetector::kAllowTag);
  EXPECT_EQ(answers_, (QList<std::pair<bool, int>>{{true, 1}, {true, 2}}));
}

TEST_F(Watchers, QuestionsComeOneAtATimeInArrivalOrder) {
  detected("first", "tvx.test", "", 1);
  detected("second", "tvx.test", "", 2);
  ASSERT_EQ(questions_.shown.size(), 1);
  EXPECT_EQ(std::get<0>(questions_.shown[0]), QStringLiteral("first"));
  NSpyDetector::Queue().front()->Action(7);  // not a button of the question
  EXPECT_EQ(questions_.shown.size(), 1);
  NSpyDetector::Queue().front()->Action(NSpyDetector::kAllowTag);
  ASSERT_EQ(questions_.shown.size(), 2);
  EXPECT_EQ(std::get<0>(questions_.shown[1]), QStringLiteral("second"));
  EXPECT_EQ(questions_.closed, QStringList{"first"});
}

TEST_F(Watchers, AllowingAddsAContactBlockingSwitchesListOneOn) {
  detected("zed", "", "\"Zed Z\"", 1);
  NSpyDetector::Queue().front()->Action(NSpyDetector::kAllowTag);
  ASSERT_EQ(book_.added.size(), 1);
  EXPECT_EQ(book_.added[0], std::make_tuple(QStringLiteral("Zed Z"), QStringLiteral("zed"), QStringLiteral("SIP")));
  defaults_->set("block1Enabled", false);
  detected("yan", "tvx.test", "Yan", 2);
  NSpyDetector::Queue().front()->Action(NSpyDetector::kBlockTag);
  EXPECT_EQ(answers_, (QList<std::pair<bool, int>>{{true, 1}, {false, 2}}));
  EXPECT_TRUE(defaults_->boolean("block1Enabled"));
  EXPECT_TRUE(NSpyDetector::IsBlockedUser(QStringLiteral("yan"), QString(), QString()));
}

// A new watcher's SUBSCRIBE as the event thread hands it over.
class Subscribe {
 public:
  Subscribe(const std::string& from, const std::string& to) {
    const std::string text =
        peers::sip_message({"SUBSCRIBE sip:" + to + " SIP/2.0", "Via: SIP/2.0/UDP 127.0.0.1;branch=z9hG4bKw",
                            "From: \"W\" <sip:" + from + ">;tag=w", "To: <sip:" + to + ">", "Call-ID: w@127.0.0.1",
                            "CSeq: 1 SUBSCRIBE", "Event: presence"});
    osip_message_init(&message_);
    EXPECT_EQ(osip_message_parse(message_, text.data(), text.size()), 0);
  }
  ~Subscribe() { osip_message_free(message_); }
  sipua::sipua_event event() const {
    sipua::sipua_event event{};
    event.type = sipua::SIPUA_IN_SUBSCRIPTION_NEW;
    event.request = message_;
    event.did = 77;
    return event;
  }

 private:
  osip_message_t* message_ = nullptr;
};

TEST_F(Watchers, TheDispatchAsksNothingForTheOwnUserOrWithListOneOff) {
  phone_test::RunningStack stack;
  manager_->SIPHandler(Subscribe("alice@tvx.test", "alice@tvx.test").event());
  EXPECT_TRUE(questions_.shown.isEmpty());
  defaults_->set("block1Enabled", false);
  manager_->SIPHandler(Subscribe("zed@tvx.test", "alice@tvx.test").event());
  EXPECT_TRUE(questions_.shown.isEmpty());
  defaults_->set("block1Enabled", true);
  manager_->SIPHandler(Subscribe("zed@tvx.test", "alice@tvx.test").event());
  ASSERT_EQ(questions_.shown.size(), 1);
  EXPECT_EQ(std::get<1>(questions_.shown[0]), QStringLiteral("W would like to see your presence. Allow?"));
}

TEST(Remove203302From, TheBytePairIsRemovedEverywhere) {
  EXPECT_EQ(Remove203302From("Bo\x83\xC2"
                             "b \x83\xC2Smith"),
            QStringLiteral("Bob Smith"));
  EXPECT_EQ(Remove203302From("plain"), QStringLiteral("plain"));
  EXPECT_TRUE(Remove203302From(nullptr).isNull());
}

}  // namespace
}  // namespace phone
