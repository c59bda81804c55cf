// The contact list over a book the other program filled: who is listed, the group selector, search, sort and the
// saved group.
#include "contacts/addr_book.h"

#include "book_fixture.h"

namespace {

using contacts::NAddrBook;
using contacts_test::BookFixture;
using contacts_test::Card;

class AddrBookList : public BookFixture {};

TEST_F(AddrBookList, OnlyPersonsWithNumbersAreListedAndANumberAddedLaterDoesNotListThem) {
  const QStringList ids = Add({Card("Zed", "Anna", "TEL;TYPE=CELL:+491\n"), Card("Nonumber", "Carl", "EMAIL:c@x\n")});
  Open();
  EXPECT_EQ(Names(), QStringList({"Anna Zed"}));
  // Carl gets a number only after the list was read. A row that must not come cannot be waited
  // for, so Bob is added after the change and his arrival ends the wait.
  eds_.Peer({"replace", ids[1].toStdString(), Card("Nonumber", "Carl", "TEL:+493\n")});
  Add({Card("Young", "Bob", "TEL:+492\n")});
  ASSERT_TRUE(Await([&] { return book_->CurrentGroup().size() == 2; }));
  EXPECT_EQ(Names(), QStringList({"Bob Young", "Anna Zed"}));
  EXPECT_EQ(book_->GetABRowWithId(ids[1]), nullptr);
}

TEST_F(AddrBookList, GroupSelectorTitlesAndMembers) {
  const QStringList ids = Add({Card("Zed", "Anna", "TEL:+491\nCATEGORIES:Work\\, London\n"),
                               Card("Young", "Bob", "TEL:+492\n"), Card("Nonumber", "Carl", "CATEGORIES:Idle\n")});
  Open();
  // Idle has no entry because its only member, Carl, has no number and is not listed. The category
  // stands between the full list and Facebook.
  EXPECT_EQ(Titles(), QStringList({"All Contacts", "Work, London", "Facebook"}));
  book_->AddOSXGroup({"g1", "Work", {ids[0]}}, -1);
  book_->AddOSXGroup({"g2", "Work", {ids[1], ids[0]}}, -1);
  // Position -1 appends and 1 inserts right after the full list. A title already taken gets one
  // more space until it is unique, so the three groups become "Work", "Work " and, for this third
  // one at entry 1, "Work  ". The next group, g4, holds only the unlisted Carl and adds no entry.
  book_->AddOSXGroup({"g3", "Work", {ids[1]}}, 1);
  book_->AddOSXGroup({"g4", "Idle", {ids[2]}}, -1);
  book_->AddOSXGroup({"g5-ABSmartGroup", "Smart", {ids[1]}}, -1);
  EXPECT_EQ(Titles(), QStringList({"All Contacts", "Work  ", "Work, London", "Facebook", "Work", "Work ", "Smart"}));
  EXPECT_FALSE(book_->Group("g5-ABSmartGroup")->iCanModify);
  EXPECT_TRUE(book_->Group("g1")->iCanModify);
  // Counting from 0, entry 5 is "Work ", the second group added. The setting then holds its id,
  // g2, which stays unambiguous where titles are alike.
  book_->ChangeGroup(5);
  EXPECT_EQ(Names(), QStringList({"Bob Young", "Anna Zed"}));  // member order, sorted by last name
  EXPECT_EQ(defaults_.string("ABGroup"), "g2");
}

TEST_F(AddrBookList, SearchModesOverNamesNicknamesAndOrganizations) {
  Add({Card("Zed", "Anna", "TEL:+491\n"), Card("", "Jordan", "TEL:+492\n"),
       Card("", "", "KIND:org\nORG:Planet\nTEL:+493\n"), Card("Other", "Olga", "TEL:+494\nNICKNAME:Dana\n")});
  Open();
  const struct {
    int mode;
    QString text;
    // Case is ignored in all modes. "an" is found in Anna, Jordan, Planet and, through the
    // nickname Dana, Olga. Only Anna begins with it, and only Jordan ends with it, since Planet
    // has a "t" after it.
    QStringList found;
  } cases[] = {{NAddrBook::kSearchContains, "an", {"Anna Zed", "Jordan", "Planet", "Olga Other"}},
               {NAddrBook::kSearchBegins, "An", {"Anna Zed"}},
               {NAddrBook::kSearchEnds, "AN", {"Jordan"}},
               {NAddrBook::kSearchContains, "xyz", {}}};
  for (const auto& c : cases) {
    book_->SetSearchType(c.mode);
    book_->SearchFieldAction(c.text);
    QStringList found = Names();
    // Both lists are sorted before comparing, because this test is about who is found and not in
    // which order.
    found.sort();
    QStringList expected = c.found;
    expected.sort();
    EXPECT_EQ(found, expected) << c.mode << " " << c.text.toStdString();
  }
  // An empty text ends the search and brings back all four rows.
  book_->SearchFieldAction("");
  EXPECT_FALSE(book_->Searching());
  EXPECT_EQ(book_->CurrentGroup().size(), 4);
}

TEST_F(AddrBookList, SortOrders) {
  Add({Card("Zed", "Anna", "TEL:+491\n"), Card("Young", "Bob", "TEL:+492\n"),
       Card("", "", "KIND:org\nORG:Acme\nTEL:+493\n"), Card("", "", "TEL:+494\n")});
  Open();
  book_->SortBy(NAddrBook::kSortLastName);
  // The card without any name sorts as empty and comes first. By its shown text, "No Name" would
  // stand after Acme. An organization sorts by its own name in both orders.
  EXPECT_EQ(Names(), QStringList({"No Name", "Acme", "Bob Young", "Anna Zed"}));
  book_->SortBy(NAddrBook::kSortFirstName);
  EXPECT_EQ(Names(), QStringList({"No Name", "Acme", "Anna Zed", "Bob Young"}));
  // Takes effect at once, without another SortBy, and gives the exact reverse of the previous
  // list.
  book_->SetSortDescending(true);
  EXPECT_EQ(Names(), QStringList({"Bob Young", "Anna Zed", "Acme", "No Name"}));
  book_->SetSortDescending(false);
  // The list is ascending by first name again, so index 3 is Bob, whose number is +492. Sorting by
  // availability then moves him to the front while the others keep their order by name.
  book_->GetABRowWithId(book_->CurrentGroup()[3]->iId)->SetAvailability(true, "+492", "x", 1);
  book_->SortBy(NAddrBook::kSortAvailable);
  EXPECT_EQ(Names(), QStringList({"Bob Young", "No Name", "Acme", "Anna Zed"}));
}

TEST_F(AddrBookList, EqualNamesKeepTheirPlacesAcrossSorts) {
  const QStringList ids =
      Add({Card("Same", "Sam", "TEL:+491\n"), Card("Same", "Sam", "TEL:+492\n"), Card("Same", "Sam", "TEL:+493\n")});
  Open();
  for (int order : {NAddrBook::kSortLastName, NAddrBook::kSortFirstName, NAddrBook::kSortLastName}) {
    book_->SortBy(order);
    QStringList shown;
    // The names are all alike, so only the ids can show whether a sort has swapped equal rows.
    for (const contacts::Row& row : book_->CurrentGroup()) shown.append(row->iId);
    EXPECT_EQ(shown, ids);
  }
}

TEST_F(AddrBookList, SavedGroupIsSelectedAtStartAndAnUnknownOneShowsAll) {
  Add({Card("Zed", "Anna", "TEL:+491\nCATEGORIES:Work\n"), Card("Young", "Bob", "TEL:+492\n")});
  // Must be set before Open, which reads the list and picks the saved group. A group made from a
  // category has the id "category:" followed by its name.
  defaults_.set("ABGroup", "category:Work");
  Open();
  EXPECT_EQ(Names(), QStringList({"Anna Zed"}));
  EXPECT_EQ(book_->SelectedEntry(), 1);
  book_->ChangeGroup(-1);
  EXPECT_EQ(Names().size(), 2);
  // Going back to the full list clears the setting too, so the next start does not return to Work.
  EXPECT_EQ(defaults_.string("ABGroup"), "");
}

TEST_F(AddrBookList, UnknownSavedGroupShowsAllContacts) {
  Add({Card("Zed", "Anna", "TEL:+491\n")});
  defaults_.set("ABGroup", "category:Gone");
  Open();
  EXPECT_EQ(Names(), QStringList({"Anna Zed"}));
  EXPECT_EQ(book_->SelectedEntry(), 0);
}

TEST_F(AddrBookList, RemovedRowLeavesTheSearchResultsToo) {
  Add({Card("Zed", "Anna", "TEL:+491\n"), Card("Zed", "Anton", "TEL:+492\n")});
  Open();
  book_->SearchFieldAction("an");
  ASSERT_EQ(book_->CurrentGroup().size(), 2);
  // The row is taken out while a search is active, so it must leave both the results and the whole
  // list behind them, which Nodes counts.
  book_->RemoveObject(book_->CurrentGroup()[0]);
  EXPECT_EQ(book_->CurrentGroup().size(), 1);
  EXPECT_EQ(book_->Nodes().size(), 1);
}

}  // namespace
