// The store against Evolution Data Server on a private bus, changed by another program (tests/peers/eds_peer.py):
// the full read, one change record per turn for persons and groups, our own writes' echoes, the write-back kept
// to our fields, no service at all, and the factory killed and restarted during an add.
#include "platform/addressbook/address_book.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <optional>

#include "peers/eds_session.h"
#include "private_bus.h"

namespace {

using addressbook::AddressBookStore;
using addressbook::ChangeRecord;
using addressbook::GroupId;

// Lets two parties write to one address book, the store under test and a peer command, and checks
// what the store reports and keeps. A StoreTest opens the store, causes a change and then runs the
// event loop until a record of the Changed signal names the expected id. The order matters:
// contacts added before Open() belong to the first read, those added after it have to arrive as
// records. Persons and groups share the same three id lists of a record, a group's id being made
// from its name.
QCoreApplication& App() {
  // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so these are
  // static like the application itself.
  static int argc = 1;
  static char name[] = "address_book_test";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

// N puts the family name first and FN the given name: "Zed", "Anna" gives "N:Zed;Anna;;;" and
// "FN:Anna Zed". Each line in `more` needs its own newline, since END:VCARD follows it directly.
std::string Card(const std::string& family, const std::string& given, const std::string& more) {
  return "BEGIN:VCARD\nVERSION:3.0\nN:" + family + ";" + given + ";;;\nFN:" + given + " " + family + "\n" + more +
         "END:VCARD\n";
}

// The store of a fresh book, with the change records it sent.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    QObject::connect(&store_, &AddressBookStore::Changed,
                     [this](const ChangeRecord& change) { records_.push_back(change); });
  }

  // Runs the event loop until a record names the id in the given list; false after the bound.
  bool AwaitRecord(const QString& id, QStringList ChangeRecord::*list) {
    // The list is chosen by a pointer to member, so one search serves inserted, updated and
    // deleted ids. All records are looked through, so one that came before the call counts as
    // well.
    const auto seen = [&] {
      for (const ChangeRecord& record : records_)
        if ((record.*list).contains(id)) return true;
      return false;
    };
    platform_test::run_events_until(seen);
    // Asked again because the wait also ends at its bound, and only the records tell which of the
    // two happened.
    return seen();
  }

  // Declared before the store so that the session is up when the store is made and is still there
  // when the store is destroyed.
  std::optional<peers::EdsSession> eds_{std::in_place};
  AddressBookStore store_;
  std::vector<ChangeRecord> records_;
};

TEST_F(StoreTest, FullReadHoldsPersonsInBookOrderAndGroupsByCollation) {
  const std::string uids =
      eds_->Peer({"add", Card("Zed", "Anna", "TEL;TYPE=CELL:+491\nCATEGORIES:Friends,Work\\, London\n"),
                  Card("Young", "Bob", "X-SIP:sip:bob@example.org\nCATEGORIES:Work\\, London\n"),
                  Card("Nonumber", "Carl", "EMAIL:carl@example.org\n")});
  // The peer answers with one uid per line in the order of the cards, so ids[0] is Anna, ids[1]
  // Bob and ids[2] Carl.
  const QStringList ids = QString::fromStdString(uids).split('\n');
  ASSERT_EQ(ids.size(), 3);
  ASSERT_TRUE(store_.Open());
  EXPECT_EQ(store_.PersonIds(), ids);
  ASSERT_NE(store_.Person(ids[1]), nullptr);
  EXPECT_EQ(store_.Person(ids[1])->numbers.value(0).label, addressbook::NumberLabel::kSip);
  // The escaped comma belongs to the name, so Anna's "Friends,Work\, London" is two groups and not
  // three. Bob shares the second one, which is still listed once.
  EXPECT_EQ(store_.GroupNames(), QStringList({"Friends", "Work, London"}));
  EXPECT_EQ(store_.GroupMembers("Work, London"), QStringList({ids[0], ids[1]}));
  // The first read is the starting state and is not announced as a change.
  EXPECT_TRUE(records_.empty());
}

TEST_F(StoreTest, OtherProgramsChangesComeAsRecordsOfPersonsAndGroups) {
  ASSERT_TRUE(store_.Open());
  const QString anna =
      QString::fromStdString(eds_->Peer({"add", Card("Zed", "Anna", "TEL;TYPE=CELL:+491\nCATEGORIES:Work\n")}));
  ASSERT_TRUE(AwaitRecord(anna, &ChangeRecord::inserted));
  // A group exists through its members, so the first person in Work brings the group's id in the
  // same record.
  EXPECT_TRUE(records_.back().inserted.contains(GroupId("Work")));

  // Without this the wait could be met by an older record, and back() has to be the one of this
  // change.
  records_.clear();
  eds_->Peer({"replace", anna.toStdString(), Card("Zed", "Anna", "TEL;TYPE=CELL:+492\nCATEGORIES:Work\\, London\n")});
  ASSERT_TRUE(AwaitRecord(anna, &ChangeRecord::updated));
  // Anna was the only member of Work, so her move ends that group and begins "Work, London", all
  // in the record that updates her.
  const ChangeRecord& change = records_.back();
  EXPECT_TRUE(change.inserted.contains(GroupId("Work, London")));
  EXPECT_TRUE(change.deleted.contains(GroupId("Work")));
  EXPECT_EQ(store_.Person(anna)->numbers.value(0).value, "+492");

  records_.clear();
  eds_->Peer({"remove", anna.toStdString()});
  ASSERT_TRUE(AwaitRecord(anna, &ChangeRecord::deleted));
  // Her removal leaves the group without members, and it goes in the same record.
  EXPECT_TRUE(records_.back().deleted.contains(GroupId("Work, London")));
  EXPECT_EQ(store_.Person(anna), nullptr);
  EXPECT_TRUE(store_.GroupNames().isEmpty());
}

TEST_F(StoreTest, OurWritesEchoesAreNoRecordButTheirsInTheSameSecondIs) {
  ASSERT_TRUE(store_.Open());
  addressbook::PersonRecord bob;
  bob.first_name = "Bob";
  bob.last_name = "Young";
  bob.numbers = {{"sip:bob@example.org", addressbook::NumberLabel::kSip}};
  bob.categories = {"Work"};
  QString ours;
  store_.Add(bob, [&ours](const QString& uid) { ours = uid; });
  // No events run between Add and this check, so the callback has to have delivered the uid before
  // Add returned.
  ASSERT_FALSE(ours.isEmpty());
  bob.uid = ours;
  bob.numbers.append({"+4930", addressbook::NumberLabel::kWork});
  ASSERT_TRUE(store_.Modify(bob, false));
  // Anna is added last, after both of our writes, so her record marks the point up to which echoes
  // of ours are looked for.
  const QString theirs = QString::fromStdString(eds_->Peer({"add", Card("Zed", "Anna", "TEL:+491\n")}));
  ASSERT_TRUE(AwaitRecord(theirs, &ChangeRecord::inserted));
  for (const ChangeRecord& record : records_) {
    EXPECT_FALSE(record.inserted.contains(ours));
    EXPECT_FALSE(record.updated.contains(ours));
    EXPECT_FALSE(record.inserted.contains(GroupId("Work")));
  }
  EXPECT_EQ(store_.PersonIds(), QStringList({ours, theirs}));
  EXPECT_EQ(store_.Person(ours)->numbers.size(), 2);
}

TEST_F(StoreTest, ChangesKeepTheRestOfTheVCard) {
  const QString anna = QString::fromStdString(eds_->Peer(
      {"add", Card("Zed", "Anna",
                   "ADR;TYPE=HOME:;;Main St 1;Berlin;;10115;DE\nNOTE:met at the fair\nURL:http://anna.example\n"
                   "URL;TYPE=X-FACEBOOK:http://fb/1\nTEL;TYPE=CELL;X-CUSTOM=kept:+491\nCATEGORIES:Work,Friends\n")}));
  ASSERT_TRUE(store_.Open());
  // A copy to edit, holding only the fields of PersonRecord: the address and note of the card are
  // not in it and must survive from the stored text.
  addressbook::PersonRecord edit = *store_.Person(anna);
  edit.first_name = "Anne";
  edit.numbers.append({"+4930", addressbook::NumberLabel::kWork});
  ASSERT_TRUE(store_.Modify(edit, false));
  // The second write starts from the result of the first, so the new name and number have to be
  // there still when the group goes.
  edit.categories.removeAll("Work");
  ASSERT_TRUE(store_.Modify(edit, false));
  const std::string exported = eds_->Export();
  EXPECT_NE(exported.find("ADR;TYPE=HOME:;;Main St 1;Berlin;;10115;DE"), std::string::npos) << exported;
  EXPECT_NE(exported.find("NOTE:met at the fair"), std::string::npos);
  EXPECT_NE(exported.find("URL:http://anna.example"), std::string::npos);
  // The custom parameter sits on the line of a number that was not edited, which shows that the
  // line was kept and not built anew from value and label.
  EXPECT_NE(exported.find("X-CUSTOM=kept"), std::string::npos);
  EXPECT_NE(exported.find("CATEGORIES:Friends"), std::string::npos);
  EXPECT_NE(exported.find("N:Zed;Anne"), std::string::npos);
}

TEST(StoreWithoutService, StaysEmptyWithOneLineAndWritesFail) {
  App();
  peers::EdsSession bus_only(peers::EdsSession::Services::kBusOnly);
  // Static because a Qt message handler is a plain function pointer, so the lambda cannot capture
  // a local counter.
  static int warnings = 0;
  const QtMessageHandler previous =
      qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString&) {
        if (type == QtWarningMsg) ++warnings;
      });
  AddressBookStore store;
  EXPECT_FALSE(store.Open());
  // Put back before the checks, so that the count covers making and opening the store and not the
  // failing writes below.
  qInstallMessageHandler(previous);
  EXPECT_EQ(warnings, 1);
  EXPECT_TRUE(store.PersonIds().isEmpty());
  std::optional<QString> added;
  store.Add(addressbook::PersonRecord{}, [&added](const QString& uid) { added = uid; });
  // The optional tells a callback that never ran from one that ran with an empty uid, which is how
  // a failed add is reported.
  EXPECT_EQ(added, QString());
  addressbook::PersonRecord someone;
  someone.uid = "pas-id-1";
  EXPECT_FALSE(store.Modify(someone, false));
  EXPECT_FALSE(store.Remove("pas-id-1"));
}

TEST_F(StoreTest, AddDuringAFactoryRestartLandsAndTheOutageComesAsOneRecord) {
  ASSERT_TRUE(store_.Open());
  eds_->StopFactory();
  addressbook::PersonRecord bob;
  bob.first_name = "Bob";
  bob.numbers = {{"+4930", addressbook::NumberLabel::kWork}};
  // Stays without a value until the callback runs, so the wait below can tell a pending add from a
  // finished one.
  std::optional<QString> added;
  store_.Add(bob, [&added](const QString& uid) { added = uid; });
  eds_->StartFactory();
  const QString anna = QString::fromStdString(eds_->Peer({"add", Card("Zed", "Anna", "TEL:+491\n")}));
  // The add was asked for while the factory was down and Anna came after its restart. They may
  // land in either order, so the wait needs both.
  platform_test::run_events_until([&] { return added.has_value() && store_.Person(anna) != nullptr; });
  ASSERT_TRUE(added.has_value());
  ASSERT_FALSE(added->isEmpty());
  EXPECT_NE(store_.Person(*added), nullptr);
  ASSERT_NE(store_.Person(anna), nullptr);
  int naming_anna = 0;
  for (const ChangeRecord& record : records_) naming_anna += record.inserted.count(anna);
  // Summed over all records: catching up after the outage and the notice of her being added must
  // not both announce her.
  EXPECT_EQ(naming_anna, 1);
  // Bob has no last name, so the family part before the semicolon is empty.
  EXPECT_NE(eds_->Export().find("N:;Bob"), std::string::npos);
}

}  // namespace
