// The contact list following the other program's changes, and our edits written back: persons and groups that
// come, change and go (also the selected group), a group name with a comma, our add beside theirs, what a change
// keeps of the stored vCard, a group delete, and an add while the factory restarts.
#include "book_fixture.h"
#include "contacts/addr_book.h"

namespace {

using contacts::NABRow;
using contacts_test::BookFixture;
using contacts_test::Card;

class AddrBookLive : public BookFixture {
 protected:
  // Gives -1 for a title that is not listed. Entry 0 is the full list, so the tests read "> 0" as
  // listed and "< 0" as gone.
  int EntryTitled(const QString& title) const { return static_cast<int>(Titles().indexOf(title)); }
};

TEST_F(AddrBookLive, PersonsAndGroupsFollowTheOtherProgram) {
  Open();
  // The C++ "\\," reaches the vCard as "\,", an escaped comma, so this is one category named
  // "Work, London" and not two. The book is already open, so the row and its group can only arrive
  // through the event loop, hence the wait that follows.
  const QString anna = Add({Card("Zed", "Anna", "TEL;TYPE=CELL:+491\nCATEGORIES:Work\\, London\n")})[0];
  ASSERT_TRUE(Await([&] { return EntryTitled("Work, London") > 0; }));
  book_->ChangeGroup(EntryTitled("Work, London"));
  EXPECT_EQ(Names(), QStringList({"Anna Zed"}));

  // A replacement hands over the whole card: the cell number gives way to a work number while the
  // category stays. Number, label and given name must all follow, and the shown group must keep
  // its member.
  eds_.Peer({"replace", anna.toStdString(), Card("Zed", "Anne", "TEL;TYPE=WORK:+492\nCATEGORIES:Work\\, London\n")});
  ASSERT_TRUE(Await([&] { return book_->GetABRowWithId(anna)->iFName == "Anne"; }));
  EXPECT_EQ(book_->GetABRowWithId(anna)->iNumbers, QStringList({"+492"}));
  EXPECT_EQ(book_->GetABRowWithId(anna)->iLabels, QStringList({"work"}));
  EXPECT_EQ(Names(), QStringList({"Anne Zed"}));

  // The selected group goes: all contacts are shown.
  eds_.Peer({"replace", anna.toStdString(), Card("Zed", "Anne", "TEL;TYPE=WORK:+492\n")});
  // Anna was the only member, so her card without a category leaves the group empty and its entry
  // disappears from the selector.
  ASSERT_TRUE(Await([&] { return EntryTitled("Work, London") < 0; }));
  EXPECT_EQ(book_->SelectedEntry(), 0);
  EXPECT_EQ(defaults_.string("ABGroup"), "");
  EXPECT_EQ(Names(), QStringList({"Anne Zed"}));

  eds_.Peer({"remove", anna.toStdString()});
  ASSERT_TRUE(Await([&] { return book_->GetABRowWithId(anna) == nullptr; }));
  EXPECT_TRUE(book_->CurrentGroup().isEmpty());
}

TEST_F(AddrBookLive, ASelectedGroupThatChangesStaysSelected) {
  const QStringList ids = Add({Card("Zed", "Anna", "TEL:+491\nCATEGORIES:Work\n"), Card("Young", "Bob", "TEL:+492\n")});
  Open();
  book_->ChangeGroup(EntryTitled("Work"));
  eds_.Peer({"replace", ids[1].toStdString(), Card("Young", "Bob", "TEL:+492\nCATEGORIES:Work\n")});
  // Size 2 alone proves little, because the full list holds the same two persons. The title check
  // that follows shows that Work is still the selected entry.
  ASSERT_TRUE(Await([&] { return book_->CurrentGroup().size() == 2; }));
  EXPECT_EQ(book_->GroupSelector()[book_->SelectedEntry()].title, "Work");
  EXPECT_EQ(Names(), QStringList({"Bob Young", "Anna Zed"}));
}

TEST_F(AddrBookLive, OurAddAndTheirsInOneSecondGiveARowEach) {
  Open();
  const auto bob = NABRow::InitAsEmpty();
  bob->iFName = "Bob";
  bob->iLName = "Young";
  bob->iName = "Bob Young";
  bob->AddNumber("+492", "mobile");
  // Our row and the other program's card are both on their way before the test waits. Waiting for
  // Anna gives the notice of our own add a chance to arrive as well, and it must not turn into a
  // second Bob.
  book_->AddToOSXAB(bob);
  const QString anna = Add({Card("Zed", "Anna", "TEL:+491\n")})[0];
  ASSERT_TRUE(Await([&] { return book_->GetABRowWithId(anna) != nullptr; }));
  EXPECT_FALSE(bob->iId.isEmpty());
  // Compares the handles, not the contents: the id must lead to the very row that was handed in. A
  // second row made from the store's echo would also show up as a third name in the list.
  EXPECT_EQ(book_->GetABRowWithId(bob->iId), bob);
  EXPECT_EQ(Names(), QStringList({"Bob Young", "Anna Zed"}));
}

TEST_F(AddrBookLive, ANewContactInAShownGroupCarriesItsCategory) {
  Add({Card("Zed", "Anna", "TEL:+491\nCATEGORIES:Work\n")});
  Open();
  book_->ChangeGroup(EntryTitled("Work"));
  const auto bob = NABRow::InitAsEmpty();
  bob->iFName = "Bob";
  bob->iLName = "Young";
  bob->AddNumber("+492", "work");
  // With the factory running, the id is there when the call returns, so no wait is needed. The row
  // also joins the shown group at once.
  book_->AddToOSXAB(bob);
  ASSERT_FALSE(bob->iId.isEmpty());
  EXPECT_EQ(book_->CurrentGroup().size(), 2);
  const std::string exported = eds_.Export();
  const size_t bob_at = exported.find("N:Young;Bob");
  ASSERT_NE(bob_at, std::string::npos) << exported;
  const size_t end = exported.find("END:VCARD", bob_at);
  // Anna's card holds CATEGORIES:Work too, so a search of the whole export would prove nothing.
  // The text is cut down to Bob's own card: back from his N line to BEGIN:VCARD and forward to
  // END:VCARD.
  const size_t begin = exported.rfind("BEGIN:VCARD", bob_at);
  EXPECT_NE(exported.substr(begin, end - begin).find("CATEGORIES:Work"), std::string::npos) << exported;
}

TEST_F(AddrBookLive, AChangeKeepsTheRestOfTheStoredVCard) {
  const QString anna = Add({Card("Zed", "Anna",
                                 "ADR;TYPE=HOME:;;Main St 1;Berlin;;10115;DE\nNOTE:met at the fair\n"
                                 "URL:http://anna.example\nURL;TYPE=X-FACEBOOK:http://fb/1\n"
                                 "TEL;TYPE=CELL;X-CUSTOM=kept:+491\nTEL;TYPE=HOME,VOICE:+499\n")})[0];
  Open();
  const contacts::Row row = book_->GetABRowWithId(anna);
  // The last word becomes the family name and the rest the given names, so "Anna Maria Zed" is
  // stored as "N:Zed;Anna Maria".
  contacts::NAddrBook::ConvertName("Anna Maria Zed", *row);
  // Index 1 is the second TEL line, +499. The first one, with its X-CUSTOM parameter, is not
  // touched and has to come through the rewrite unchanged.
  row->ReplaceNumber("+4930", "work", 1);
  ASSERT_TRUE(book_->ModifyOSXAB(row));
  const std::string exported = eds_.Export();
  // Each piece is looked for anywhere in the export, so the order in which the lines are written
  // back does not matter.
  for (const char* kept : {"ADR;TYPE=HOME:;;Main St 1;Berlin;;10115;DE", "NOTE:met at the fair",
                           "URL:http://anna.example", "http://fb/1", "X-CUSTOM=kept", "N:Zed;Anna Maria", "+4930"})
    EXPECT_NE(exported.find(kept), std::string::npos) << kept << "\n" << exported;
  EXPECT_EQ(exported.find("+499"), std::string::npos);
}

TEST_F(AddrBookLive, DeletingInAGroupDropsOnlyTheCategory) {
  // The comma is not escaped here, so the card belongs to two groups, Work and Friends.
  const QString anna = Add({Card("Zed", "Anna", "TEL:+491\nCATEGORIES:Work,Friends\n")})[0];
  Open();
  book_->ChangeGroup(EntryTitled("Work"));
  // While a group is shown, deleting takes the person out of that group: CATEGORIES:Work,Friends
  // becomes CATEGORIES:Friends and the card stays in the book.
  ASSERT_TRUE(book_->DeleteABContact(book_->GetABRowWithId(anna)));
  const std::string exported = eds_.Export();
  EXPECT_NE(exported.find("N:Zed;Anna"), std::string::npos);
  EXPECT_NE(exported.find("CATEGORIES:Friends"), std::string::npos) << exported;
  EXPECT_EQ(exported.find("Work"), std::string::npos);
  // -1 selects the full list, where the same call removes the card itself.
  book_->ChangeGroup(-1);
  ASSERT_TRUE(book_->DeleteABContact(book_->GetABRowWithId(anna)));
  EXPECT_EQ(eds_.Export().find("N:Zed;Anna"), std::string::npos);
}

TEST_F(AddrBookLive, ARowAddedWhileTheFactoryRestartsReachesTheBook) {
  Open();
  eds_.StopFactory();
  const auto bob = NABRow::InitAsEmpty();
  bob->iFName = "Bob";
  bob->AddNumber("+492", "mobile");
  book_->AddToOSXAB(bob);
  // The book cannot be reached yet, so the row has no id. It is filled into this same row object
  // once the factory is back, which is what the wait looks for.
  EXPECT_TRUE(bob->iId.isEmpty());
  eds_.StartFactory();
  ASSERT_TRUE(Await([&] { return !bob->iId.isEmpty(); }));
  EXPECT_EQ(book_->GetABRowWithId(bob->iId), bob);
  // Counts the rows of the whole list: the late add must not leave a second Bob beside the row
  // that was waiting.
  EXPECT_EQ(book_->Nodes().size(), 1);
  EXPECT_NE(eds_.Export().find("N:;Bob"), std::string::npos);
}

}  // namespace
