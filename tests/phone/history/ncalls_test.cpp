// The call history over a real settings file.
//
// Scenarios:
// - the same number dialled twice through the same account is listed once, at the top; two missed calls from one
//   number give two rows; the 26th dialled call drops the oldest dialled row only;
// - a missed call shows the indicator and sets the dock bit until every missed row was seen or the unseen ones are
//   deleted; after a restart loaded rows count as seen;
// - LastNumbers gives distinct entries in list order and skips rows without a number;
// - menu 66 deletes the selected row and every older one, 68 the selected row, 67 adds the row to the address book
//   (a SIP address when the number holds letters and the row has an account address), 65 calls it again, a
//   local-network peer as a peer;
// - a stored dictionary with missing row keys and keys of its own loads and is written back with all seven keys
//   and its own keys kept; a CurrTab that is not a number opens the dialled list;
// - a missed call is on disk at once: after SIGKILL the row is there at the next start;
// - each list's model passes QAbstractItemModelTester.
#include "phone/ncalls.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <csignal>
#include <memory>

#include "line_fakes.h"
#include "peers/temp_dir.h"
#include "platform/user_defaults.h"
#include "secret_service.h"

namespace phone {
namespace {

using phone_test::FakeAddressBook;
using phone_test::FakeHistoryWindow;

RowPtr row(const char* name, const char* number, const char* server = "a.test") {
  return std::make_shared<NCRow>(name, number, server, "", "Work");
}

class CallsTest : public ::testing::Test {
 protected:
  CallsTest() { platform_test::ensure_application(); }

  QString path() const { return QString::fromStdString((folder_.path() / "settings.json").string()); }
  // The history as at the next start of the program.
  NCalls& restart() {
    calls_.reset();
    defaults_ = std::make_unique<platform::UserDefaults>(path());
    calls_ = std::make_unique<NCalls>(*defaults_, &window_, &book_);
    return *calls_;
  }
  QVariantMap stored() const { return platform::UserDefaults(path()).dictionary("Calls"); }

  peers::TempDir folder_{"tvx-calls-"};
  FakeHistoryWindow window_;
  FakeAddressBook book_;
  std::unique_ptr<platform::UserDefaults> defaults_;
  std::unique_ptr<NCalls> calls_;
};

TEST_F(CallsTest, SameNumberDialledTwiceIsListedOnceAtTheTop) {
  NCalls& calls = restart();
  const RowPtr first = row("", "555");
  calls.AddCall(first, NCalls::Dialled);
  calls.AddCall(row("", "777"), NCalls::Dialled);
  const RowPtr again = row("", "555");
  calls.AddCall(again, NCalls::Dialled);
  ASSERT_EQ(calls.Rows(NCalls::Dialled).size(), 2);
  EXPECT_EQ(calls.Rows(NCalls::Dialled).first(), again);
  calls.AddCall(row("", "555", "b.test"), NCalls::Dialled);  // another account: a row of its own
  EXPECT_EQ(calls.Rows(NCalls::Dialled).size(), 3);
}

TEST_F(CallsTest, MissedCallsAreNeverMerged) {
  NCalls& calls = restart();
  calls.AddCall(row("Eve", "555"), NCalls::Missed);
  calls.AddCall(row("Eve", "555"), NCalls::Missed);
  EXPECT_EQ(calls.Rows(NCalls::Missed).size(), 2);
  EXPECT_EQ(stored().value("Missed").toList().size(), 2);
}

TEST_F(CallsTest, TwentySixthCallDropsTheOldestOfItsListOnly) {
  NCalls& calls = restart();
  calls.AddCall(row("", "answered"), NCalls::Answered);
  for (int i = 1; i <= 26; ++i) calls.AddCall(row("", QByteArray::number(i).constData()), NCalls::Dialled);
  const QList<RowPtr>& dialled = calls.Rows(NCalls::Dialled);
  ASSERT_EQ(dialled.size(), NCalls::kMaxRows);
  EXPECT_EQ(dialled.first()->iHardNumber, "26");
  EXPECT_EQ(dialled.last()->iHardNumber, "2");
  EXPECT_EQ(calls.Rows(NCalls::Answered).size(), 1);
  EXPECT_FALSE(calls.AddCall(row("", "1"), 3));
  EXPECT_FALSE(calls.AddCall(row("", "1"), -1));
}

TEST_F(CallsTest, UnseenMissedCallsKeepTheIndicatorUntilSeenOrDeleted) {
  NCalls& calls = restart();
  calls.AddCall(row("Eve", "555"), NCalls::Missed);
  calls.AddCall(row("Mallory", "666"), NCalls::Missed);
  EXPECT_TRUE(calls.MissedIndicatorShown());
  EXPECT_EQ(window_.dock, HistoryWindow::kMissedCallsBit);
  EXPECT_FALSE(calls.Rows(NCalls::Missed)[0]->iDisplayed);

  calls.SelectTab(NCalls::Missed);
  calls.SelectRow(0);
  EXPECT_TRUE(calls.Rows(NCalls::Missed)[0]->iDisplayed);
  EXPECT_TRUE(calls.MissedIndicatorShown());
  calls.SelectRow(1);
  EXPECT_FALSE(calls.MissedIndicatorShown());
  EXPECT_EQ(window_.dock, 0);

  calls.AddCall(row("Trent", "777"), NCalls::Missed);
  EXPECT_EQ(window_.dock, HistoryWindow::kMissedCallsBit);
  calls.SelectRow(0);
  calls.SelectRow(1);  // seen rows change nothing
  EXPECT_EQ(window_.dock, 0);
  calls.AddCall(row("Trent", "777"), NCalls::Missed);
  calls.SelectRow(0);  // the new row is seen
  calls.AddCall(row("Peggy", "888"), NCalls::Missed);
  calls.SelectRow(0);
  calls.CtxMenu(NCalls::DeleteRowTag);  // the unseen one deleted
  EXPECT_FALSE(calls.MissedIndicatorShown());
}

TEST_F(CallsTest, RowsLoadedAtStartCountAsSeen) {
  restart().AddCall(row("Eve", "555"), NCalls::Missed);
  window_.dock = 0;
  NCalls& calls = restart();
  ASSERT_EQ(calls.Rows(NCalls::Missed).size(), 1);
  EXPECT_TRUE(calls.Rows(NCalls::Missed)[0]->iDisplayed);
  EXPECT_FALSE(calls.MissedIndicatorShown());
  EXPECT_EQ(window_.dock, 0);
  calls.AddCall(row("Eve", "555"), NCalls::Missed);
  EXPECT_EQ(window_.dock, HistoryWindow::kMissedCallsBit);
}

TEST_F(CallsTest, LastNumbersAreDistinctInListOrder) {
  NCalls& calls = restart();
  EXPECT_TRUE(calls.LastNumbers(NCalls::Missed).isEmpty());
  calls.AddCall(row("Eve", "555"), NCalls::Missed);
  calls.AddCall(row("", ""), NCalls::Missed);
  calls.AddCall(row("Bob", "777"), NCalls::Missed);
  calls.AddCall(row("Eve", "555"), NCalls::Missed);
  const QVariantList expected = {
      QVariantMap{{"number", "555"}, {"server", "a.test"}, {"name", "Eve"}},
      QVariantMap{{"number", "777"}, {"server", "a.test"}, {"name", "Bob"}},
  };
  EXPECT_EQ(calls.LastNumbers(NCalls::Missed), expected);
}

TEST_F(CallsTest, MenuDeletesTheSelectedRowOrItAndOlderOnes) {
  NCalls& calls = restart();
  for (const char* number : {"1", "2", "3", "4"}) calls.AddCall(row("", number), NCalls::Dialled);
  EXPECT_FALSE(calls.ValidateMenuItem());
  calls.SelectRow(1);  // "3"
  EXPECT_TRUE(calls.ValidateMenuItem());
  calls.CtxMenu(NCalls::DeleteRowTag);
  ASSERT_EQ(calls.Rows(NCalls::Dialled).size(), 3);
  EXPECT_EQ(calls.Rows(NCalls::Dialled)[1]->iHardNumber, "2");
  calls.SelectRow(1);
  calls.CtxMenu(NCalls::DeleteOlderTag);
  ASSERT_EQ(calls.Rows(NCalls::Dialled).size(), 1);
  EXPECT_EQ(calls.Rows(NCalls::Dialled)[0]->iHardNumber, "4");
  EXPECT_EQ(stored().value("Dialled").toList().size(), 1);
}

TEST_F(CallsTest, AddingToTheAddressBookMakesASipAddressOfANameNumber) {
  struct Case {
    const char* number;
    const char* server;
    const char* added;
    const char* label;
  };
  const Case cases[] = {
      {"bob", "b.test", "bob@b.test", "SIP"}, {"4930123", "b.test", "4930123", ""}, {"bob", "", "bob", ""}};
  NCalls& calls = restart();
  for (const Case& c : cases) {
    book_.added.clear();
    calls.AddCall(row("Bob", c.number, c.server), NCalls::Dialled);
    calls.SelectRow(0);
    calls.CtxMenu(NCalls::AddToAddressBookTag);
    ASSERT_EQ(book_.added.size(), 1);
    EXPECT_EQ(std::get<1>(book_.added[0]), c.added);
    EXPECT_EQ(std::get<2>(book_.added[0]), c.label);
  }
  EXPECT_EQ(book_.edits, 3);
  book_.accepts = false;
  calls.CtxMenu(NCalls::AddToAddressBookTag);
  EXPECT_EQ(book_.edits, 3);
  EXPECT_TRUE(NCalls::IsPhoneNumber("+49 (30) 123#*"));
  EXPECT_FALSE(NCalls::IsPhoneNumber("49z"));
}

TEST_F(CallsTest, RowCalledAgainByNumberOrAsALocalPeer) {
  NCalls& calls = restart();
  calls.AddCall(row("Bob", "555"), NCalls::Answered);
  calls.AddCall(row("Peer Mac", NCRow::kLocalPeerNumber, "192.168.1.7"), NCalls::Answered);
  calls.SelectTab(NCalls::Answered);
  calls.SelectRow(0);
  EXPECT_EQ(calls.Model(NCalls::Answered).data(calls.Model(NCalls::Answered).index(0), CallsModel::NumberRole), "P2P");
  calls.CtxMenu(NCalls::CallRowTag);
  calls.SelectRow(1);
  calls.DoubleClick();
  using Call = std::tuple<QString, QString, QString>;
  EXPECT_EQ(window_.calls, (QList<Call>{{"peer", "Peer Mac", "192.168.1.7"}, {"number", "555", "a.test"}}));
}

TEST_F(CallsTest, StoredRowsLackingKeysLoadEmptyAndOtherKeysAreKept) {
  {
    platform::UserDefaults defaults(path());
    defaults.set("Calls", QVariantMap{{"Missed", QVariantList{QVariantMap{{"HardNum", "555"}, {"Extra", "x"}}, 7}},
                                      {"Answered", QVariantList{}},
                                      {"CurrTab", "two"},
                                      {"Mine", QVariantMap{{"kept", true}}}});
  }
  NCalls& calls = restart();
  EXPECT_EQ(calls.CurrentType(), NCalls::Dialled);
  ASSERT_EQ(calls.Rows(NCalls::Missed).size(), 1);
  const NCRow& loaded = *calls.Rows(NCalls::Missed)[0];
  EXPECT_EQ(loaded.iHardNumber, "555");
  EXPECT_EQ(loaded.iNumber, "555");
  EXPECT_TRUE(loaded.iName.isEmpty());
  EXPECT_TRUE(calls.Rows(NCalls::Dialled).isEmpty());

  calls.AddCall(row("", "777"), NCalls::Dialled);
  const QVariantMap written = stored();
  EXPECT_EQ(written.value("Mine").toMap().value("kept").toBool(), true);
  EXPECT_EQ(written.value("CurrTab").toInt(), 0);
  const QVariantMap missed = written.value("Missed").toList().value(0).toMap();
  EXPECT_EQ(missed.keys(), (QStringList{"ABid", "AccountName", "Date", "Duration", "HardNum", "Name", "Server"}));
  EXPECT_EQ(missed.value("HardNum").toString(), "555");
  EXPECT_EQ(missed.value("Name").toString(), "");
}

TEST_F(CallsTest, StoredListShownComesBack) {
  NCalls& calls = restart();
  calls.SelectTab(NCalls::Missed);
  calls.Save();
  EXPECT_EQ(restart().CurrentType(), NCalls::Missed);
}

TEST_F(CallsTest, MissedCallSurvivesAKillRightAfterIt) {
  // The child writes into this test's folder, so it must be a fork of this process.
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(
      {
        platform::UserDefaults defaults(path());
        NCalls calls(defaults, nullptr, nullptr);
        calls.AddCall(row("Eve", "555"), NCalls::Missed);
        std::raise(SIGKILL);
      },
      ::testing::KilledBySignal(SIGKILL), "");
  NCalls& calls = restart();
  ASSERT_EQ(calls.Rows(NCalls::Missed).size(), 1);
  EXPECT_EQ(calls.Rows(NCalls::Missed)[0]->iName, "Eve");
}

TEST_F(CallsTest, ListModelsPassTheModelTester) {
  NCalls& calls = restart();
  std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;
  for (int type = NCalls::Dialled; type <= NCalls::Missed; ++type) {
    testers.push_back(std::make_unique<QAbstractItemModelTester>(
        &calls.Model(type), QAbstractItemModelTester::FailureReportingMode::Fatal));
  }
  for (int i = 0; i < 30; ++i) calls.AddCall(row("", QByteArray::number(i % 7).constData()), i % 3);
  const RowPtr answered = calls.Rows(NCalls::Answered).first();
  calls.SetDuration(answered, "0:12");
  CallsModel& model = calls.Model(NCalls::Answered);
  EXPECT_EQ(model.data(model.index(0), CallsModel::DurationRole), "0:12");
  EXPECT_TRUE(model.data(model.index(0), CallsModel::DateRole).toString().endsWith("(0:12)"));
  calls.SelectTab(NCalls::Answered);
  calls.SelectRow(0);
  calls.CtxMenu(NCalls::DeleteOlderTag);
  calls.Load();
  EXPECT_TRUE(calls.Rows(NCalls::Answered).isEmpty());
  EXPECT_EQ(CallsModel::PeerTextRoles(), QList<int>{CallsModel::NameRole});
}

}  // namespace
}  // namespace phone
