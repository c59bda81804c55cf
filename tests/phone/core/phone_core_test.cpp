// The phone core's wiring: the address book's seams handed in once reach the parts that use them (the watcher
// questions, the presence book, the contact book, the history's book, the callers' names and the Daylite names), the
// manager reaches the core's own lines, and once the core is gone nothing it was handed is reached any more.
#include "phone/phone_core.h"

#include <gtest/gtest.h>

#include <QStringList>

#include "engine/calls/calls.h"
#include "phone/ncalls.h"
#include "phone/ncrow.h"
#include "phone/nlines.h"
#include "phone/npreferences.h"
#include "phone/nsip.h"
#include "phone/nspy_detector.h"
#include "phone/ntrace.h"
#include "platform/app_help.h"
#include "store_fixture.h"

namespace phone {
namespace {

// The history's side of the address book, recording the entries it is asked to add.
class RecordedHistoryBook : public HistoryAddressBook {
 public:
  bool AddUser(const QString& name, const QString& number, const QString&) override {
    added.append(name + QLatin1Char(' ') + number);
    return false;
  }
  void EditSelectedEntry() override {}
  QStringList added;
};

// The address book's other sides, recording what they are asked: Bob at example.org is a contact, the CRM knows 555
// as Dana.
class RecordedBook : public ContactBook,
                     public PresenceBook,
                     public WatcherQuestions,
                     public NumberNames,
                     public DayliteNames {
 public:
  // ContactBook.
  QStringList SipNumbersForName(const QString& name) const override {
    numbers_asked.append(name);
    return {};
  }
  // PresenceBook.
  void VoicemailWaiting(const osip_message_t*) override {}
  QString SetAvailability(bool, const QString&, const QString&, int) override { return {}; }
  QString SetAvailability(bool, const QString&, const QString&, int, int) override { return {}; }
  QString NameForNumber(const QString& number) const override {
    names_asked.append(number);
    return number == QLatin1String("bob@example.org") ? QStringLiteral("Bob") : QString();
  }
  QStringList SubscribedUsersForServer(const QString&) const override { return {}; }
  void IncommingSMS(const QString&, const QString&, const QString&, int) override {}
  void AddUser(const QString&, const QString&, const QString&) override {}
  bool MessagesTabShown() const override { return false; }
  // WatcherQuestions.
  bool Show(NSpyDetector& question) override {
    questions.append(question.user());
    return true;
  }
  void Close(NSpyDetector&) override {}
  // NumberNames.
  QString NameForNumber(const QString&, QString&) override { return {}; }
  QString NameOfDayLiteUserForNumber(const QString& number) override {
    return number == QLatin1String("555") ? QStringLiteral("Dana") : QString();
  }
  void SetDayLite(bool) override {}
  // DayliteNames.
  bool IsDayliteUser(const QString&) const override { return false; }
  void RemoveDayliteUser(const QString& name) override { daylite_removed.append(name); }

  mutable QStringList numbers_asked;
  mutable QStringList names_asked;
  QStringList questions;
  QStringList daylite_removed;
};

class PhoneCoreTest : public phone_test::StoreFixture {
 protected:
  PhoneCoreTest() {
    engine::__call_init();
    defaults_ = std::make_unique<platform::UserDefaults>(settings_path());
  }
  ~PhoneCoreTest() override { engine::__call_init(); }

  std::unique_ptr<PhoneCore> made_core() {
    return std::make_unique<PhoneCore>(
        PhoneCore::Services{*defaults_, *main_thread_, nullptr,
                            QString::fromStdString((folder_.path() / "app").string()), trace_, app_help_},
        PhoneCore::Window{});
  }
  // Every seam of the recorded book.
  PhoneCore::AddressBook all_seams() {
    return {.contacts = &book_,
            .presence = &book_,
            .watcher_questions = &book_,
            .history = &history_book_,
            .names = &book_,
            .daylite = &book_};
  }

  NTraceLog trace_;
  platform::NAppHelp app_help_{QStringLiteral("/nonexistent")};
  RecordedBook book_;
  RecordedHistoryBook history_book_;
};

TEST_F(PhoneCoreTest, TheAddressBookHandedInReachesEveryPartThatAsksIt) {
  const std::unique_ptr<PhoneCore> core = made_core();
  core->Connect(all_seams());

  // The watcher checks ask the presence book; a stranger's question goes to the question window.
  EXPECT_EQ(NSpyDetector::DetectedSpy(QStringLiteral("bob"), QStringLiteral("example.org"), {}, 7, {}),
            NSpyDetector::kAllowed);
  EXPECT_EQ(NSpyDetector::DetectedSpy(QStringLiteral("eve"), QStringLiteral("example.org"), {}, 8, {}),
            NSpyDetector::kAsked);
  EXPECT_TRUE(book_.names_asked.contains(QStringLiteral("bob@example.org")));
  EXPECT_EQ(book_.questions, QStringList{QStringLiteral("eve")});
  NSpyDetector::InterfaceHasFinished(NSpyDetector::Queue().front().get());

  // A contact blocked or unblocked is looked up in the contact book for its watchers.
  core->manager().PrivacyHasChanged({QStringLiteral("Carol")}, {});
  EXPECT_EQ(book_.numbers_asked, QStringList{QStringLiteral("Carol")});

  // A caller is named by the CRM on the line the call events show it on, and the line's end tells the Daylite names.
  NLine& line = *core->lines().line(1);
  ASSERT_TRUE(core->lines().SetState(LnStateRinging, nullptr, line));
  core->events().DisplayCaller(QStringLiteral("555"), {}, line, nullptr);
  EXPECT_EQ(line.text(QStringLiteral("name1")), QStringLiteral("Dana"));
  ASSERT_TRUE(core->lines().SetState(LnStateOff, nullptr, line));
  EXPECT_EQ(book_.daylite_removed, QStringList{QStringLiteral("Dana")});

  // The history's menu adds its row to the book.
  ASSERT_TRUE(core->calls().AddCall(
      std::make_shared<NCRow>(QStringLiteral("Dana"), QStringLiteral("555"), QString(), QString(), QString()),
      NCalls::Dialled));
  core->calls().SelectTab(NCalls::Dialled);
  core->calls().SelectRow(0);
  core->calls().CtxMenu(NCalls::AddToAddressBookTag);
  EXPECT_EQ(history_book_.added, QStringList{QStringLiteral("Dana 555")});
}

TEST_F(PhoneCoreTest, TheManagerReachesTheCoresLines) {
  const std::unique_ptr<PhoneCore> core = made_core();
  core->Connect({});
  sipua::sipua_event registration{};
  registration.rid = 1;
  EXPECT_EQ(core->manager().GetLineTheMessageGoesFor(registration), core->lines().Line0());
}

TEST_F(PhoneCoreTest, OnceTheCoreIsGoneNothingItWasHandedIsReached) {
  made_core()->Connect(all_seams());
  EXPECT_EQ(NLines::CurrentLine0(), nullptr);
  // No settings, no book, no question window: the stranger stays pending without anybody asked.
  EXPECT_EQ(NSpyDetector::DetectedSpy(QStringLiteral("bob"), QStringLiteral("example.org"), {}, 7, {}),
            NSpyDetector::kAsked);
  EXPECT_TRUE(book_.names_asked.isEmpty());
  EXPECT_TRUE(book_.questions.isEmpty());
  EXPECT_TRUE(NSpyDetector::Queue().empty());
}

}  // namespace
}  // namespace phone
