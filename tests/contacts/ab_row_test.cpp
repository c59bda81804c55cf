// The contact row: construction and refill from a person, the listed name, the per-number arrays, availability,
// equality, and the splitting of a typed name.
#include "contacts/ab_row.h"

#include <gtest/gtest.h>

#include "contacts/addr_book.h"
#include "contacts/number_labels.h"

namespace {

using addressbook::NumberLabel;
using addressbook::PersonRecord;
using contacts::NABRow;

// Each person made here has the same uid, whatever the name; the test of equality builds on that.
// Without a third argument the person has one mobile number, since a person with none yields no
// row.
PersonRecord Person(const QString& first, const QString& last,
                    QList<addressbook::PersonNumber> numbers = {{"+491", NumberLabel::kMobile}}) {
  PersonRecord person;
  person.uid = "pas-id-1";
  person.first_name = first;
  person.last_name = last;
  person.numbers = std::move(numbers);
  return person;
}

TEST(NABRow, PersonWithoutNumberYieldsNoRowAndLeavesARowAsItWas) {
  EXPECT_EQ(NABRow::initWithABInfo2(Person("Anna", "Zed", {})), nullptr);
  const auto row = NABRow::initWithABInfo2(Person("Anna", "Zed"));
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->iId, "pas-id-1");
  // The refusal comes before any change: the name and the numbers checked below are still those of
  // the first person.
  EXPECT_FALSE(row->ModifyObjectWithABInfo2(Person("Other", "Name", {})));
  EXPECT_EQ(row->Name(), "Anna Zed");
  EXPECT_EQ(row->iNumbers, QStringList({"+491"}));
}

TEST(NABRow, ListedNames) {
  // A company is listed by its trimmed organization, but a single blank counts as no organization
  // and falls back to the person's name. Two blanks do count, and trimming leaves nothing of them.
  // A control character inside a name is dropped.
  const struct {
    QString first, last, organization;
    bool company;
    QString listed;
  } cases[] = {
      {"Anna", "Zed", "", false, "Anna Zed"},     {"Anna", {}, "", false, "Anna"}, {{}, {}, "", false, "No Name"},
      {"Anna", "Zed", "  Acme \n", true, "Acme"}, {"Anna", "Zed", "  ", true, ""},  // two blanks stay an organization
      {"Anna", "Zed", " ", true, "Anna Zed"},                                       // one blank is none
      {"An\x1bna", "Zed", "", false, "Anna Zed"},
  };
  for (const auto& c : cases) {
    PersonRecord person = Person(c.first, c.last);
    person.organization = c.organization;
    person.company = c.company;
    const auto row = NABRow::initWithABInfo2(person);
    EXPECT_EQ(row->Name(), c.listed) << c.first.toStdString() << "/" << c.organization.toStdString();
  }
  PersonRecord blank = Person("Anna", "Zed");
  blank.organization = " ";
  EXPECT_TRUE(NABRow::initWithABInfo2(blank)->iOrganization.isNull());
  // The stored name joins both parts with a blank even if the last one is missing, while Name()
  // returns "Anna" without it.
  EXPECT_EQ(NABRow::initWithABInfo2(Person("Anna", {}))->iName, "Anna ");
}

TEST(NABRow, PicturesWithinTheListsBox) {
  // Larger pictures shrink to fit 24 by 24 with their proportions kept, so 48 by 32 becomes 24 by
  // 16. A square one fills the box even from 10 by 10, but 12 by 8 fits already and keeps its
  // size.
  const struct {
    QSize picture, small;
  } cases[] = {{{48, 32}, {24, 16}}, {{96, 96}, {24, 24}}, {{10, 10}, {24, 24}}, {{12, 8}, {12, 8}}};
  for (const auto& c : cases) {
    PersonRecord person = Person("Anna", "Zed");
    person.photo = QImage(c.picture, QImage::Format_RGB32);
    person.photo.fill(Qt::red);
    const auto row = NABRow::initWithABInfo2(person);
    EXPECT_EQ(row->iImage.size(), c.small);
    // The second image keeps the full size of the person's photo; only the small one is scaled.
    EXPECT_EQ(row->iImage2.size(), c.picture);
  }
  const auto none = NABRow::initWithABInfo2(Person("Anna", "Zed"));
  EXPECT_TRUE(none->iImage.isNull());
}

TEST(NABRow, RefillKeepsTheAvailabilityOfNumbersThatStayAndReadsTheNickname) {
  const auto row = NABRow::initWithABInfo2(
      Person("Anna", "Zed", {{"sip:anna@a.example", NumberLabel::kSip}, {"+491", NumberLabel::kMobile}}));
  row->SetAvailability(true, "anna", "a.example", 7);
  ASSERT_TRUE(row->iAvailable);
  PersonRecord changed =
      Person("Anna", "Zed", {{"+492", NumberLabel::kWork}, {"sip:anna@a.example", NumberLabel::kSip}});
  changed.nickname = "Annie";
  ASSERT_TRUE(row->ModifyObjectWithABInfo2(changed));
  // The SIP number moved from index 0 to 1 and took its state and subscription 7 along, so the
  // refill matches by number and not by position. The new number starts as unavailable with -1.
  EXPECT_EQ(row->iAvailabilites, QList<bool>({false, true}));
  EXPECT_EQ(row->iSids, QList<int>({-1, 7}));
  EXPECT_TRUE(row->iAvailable);
  EXPECT_EQ(row->iNickName, "Annie");
  ASSERT_TRUE(row->ModifyObjectWithABInfo2(Person("Anna", "Zed", {{"+492", NumberLabel::kWork}})));
  // The available number is gone, so the row as a whole must stop being available too.
  EXPECT_FALSE(row->iAvailable);
}

TEST(NABRow, NumberArraysMoveTogether) {
  const auto row = NABRow::InitAsEmpty();
  row->AddNumber("1", "work");
  row->AddNumber("2", "home");
  row->iAvailabilites[1] = true;
  row->iSids[1] = 5;
  // -1 and 2 lie just outside the two entries; both calls must leave the arrays alone.
  row->RemoveNumberAtIndex(-1);
  row->RemoveNumberAtIndex(2);
  ASSERT_EQ(row->iNumbers.size(), 2);
  // The four arrays are read by a common index, so removing an entry has to shift all of them. The
  // state set at index 1 must now be found at index 0.
  row->RemoveNumberAtIndex(0);
  EXPECT_EQ(row->iNumbers, QStringList({"2"}));
  EXPECT_EQ(row->iLabels, QStringList({"home"}));
  EXPECT_EQ(row->iAvailabilites, QList<bool>({true}));
  EXPECT_EQ(row->iSids, QList<int>({5}));
  // False means that nothing changed: number and label are those already stored. A new label alone
  // is enough for true.
  EXPECT_FALSE(row->ReplaceNumber("2", "home", 0));
  EXPECT_TRUE(row->ReplaceNumber("2", "mobile", 0));
  // Index 1 is one past the single number left, and the call is still accepted. Its number is
  // empty, so after DeleteEmptyNumbers only "2" and its label remain.
  EXPECT_TRUE(row->ReplaceNumber("", "work", 1));
  row->DeleteEmptyNumbers();
  EXPECT_EQ(row->iNumbers, QStringList({"2"}));
  EXPECT_EQ(row->iLabels.size(), 1);
}

TEST(NABRow, AvailabilityBySubscriptionAloneAnswersNo) {
  const auto row = NABRow::InitAsEmpty();
  row->AddNumber("sip:bob@b.example", "SIP");
  row->AddNumber("bob", "SIP");
  row->AddNumber("sip:bob@c.example", "SIP");
  // The bare "bob" names no server and matches by user alone, whereas the address at c.example
  // belongs to another server and is left as it was.
  EXPECT_TRUE(row->SetAvailability(true, "bob", "b.example", 3));
  EXPECT_EQ(row->iAvailabilites, QList<bool>({true, true, false}));
  EXPECT_EQ(row->iSids, QList<int>({3, 3, -1}));
  // Without a server the subscription id 3 picks the numbers, and both that carry it go offline.
  EXPECT_FALSE(row->SetAvailability(false, "bob", QString(), 3));
  EXPECT_EQ(row->iAvailabilites, QList<bool>({false, false, false}));
  EXPECT_FALSE(row->iAvailable);
  // Going offline does not clear the subscription ids, so a later notice for subscription 3 can
  // still find this row.
  EXPECT_TRUE(row->ContainsSid(3));
  EXPECT_FALSE(row->ContainsSid(4));
}

TEST(NABRow, AvailabilityMatchesTheServerByHostAndPort) {
  // The stored SIP address, the server the presence notification names, and whether it is the contact's.
  const struct {
    const char* stored;
    const char* server;
    bool matches;
  } cases[] = {
      {"sip:bob@b.example:5080", "b.example:5080", true},
      {"sip:bob@b.example:5080", "b.example", true},  // a From without a port
      {"sip:bob@b.example", "b.example:5080", true},
      {"sip:bob@b.example:5060", "b.example", true},
      {"sip:bob@b.example:5060", "b.example:5060", true},
      {"sip:bob@B.Example:5080", "b.example:5080", true},
      {"sip:bob@b.example", "B.EXAMPLE", true},
      {"sip:bob@[::1]:5080", "[::1]", true},
      {"sip:bob@[::1]", "[::1]:5070", true},
      {"sip:bob@b.example:5080", "b.example:5070", false},
      {"sip:bob@b.example:5060", "b.example:5080", false},
      {"sip:bob@[::1]:5080", "[::1]:5070", false},
      {"sip:bob@b.example:5080", "c.example:5080", false},
      {"sip:bob@b.example", "b.example.org", false},
      {"sip:bob@b.example", "", false},
  };
  for (const auto& c : cases) {
    const auto row = NABRow::InitAsEmpty();
    row->AddNumber(c.stored, "SIP");
    // True comes back even in the cases where no number matches, so the outcome has to be read
    // from the row's state and its subscription id.
    EXPECT_TRUE(row->SetAvailability(true, "bob", c.server, 4));
    EXPECT_EQ(row->iAvailable, c.matches) << c.stored << " / " << c.server;
    EXPECT_EQ(row->iSids[0], c.matches ? 4 : -1) << c.stored << " / " << c.server;
  }
}

TEST(NABRow, EqualByIdAlone) {
  const auto a = NABRow::initWithABInfo2(Person("Anna", "Zed"));
  const auto b = NABRow::initWithABInfo2(Person("Bob", "Young"));
  // The names differ, but both rows carry the uid that Person() gives them.
  EXPECT_TRUE(a->isEqual(*b));
  EXPECT_TRUE(a->isEqual(QString("pas-id-1")));
  // Two rows without an id are not equal, or all new, unsaved entries would pass for the same
  // contact.
  EXPECT_FALSE(NABRow::InitAsEmpty()->isEqual(*NABRow::InitAsEmpty()));
}

// The last word becomes the last name and the rest the first name. A single word goes to the last
// name if the row had only that, and to the first name otherwise, where it also clears the old
// last name: "Jo" typed over Anna Smith leaves no Smith.
TEST(ConvertName, TypedNamesSplitIntoFirstAndLast) {
  const struct {
    QString first, last, typed, new_first, new_last, name;
  } cases[] = {
      {"", "", "Anna Maria Smith", "Anna Maria", "Smith", "Anna Maria Smith"},
      {"", "Smith", "Jones", "", "Jones", "Jones"},
      {"Anna", "Smith", "Jo", "Jo", "", "Jo"},
      {"Anna", "Smith", "", "", "", "No Name"},
  };
  for (const auto& c : cases) {
    NABRow row;
    row.iFName = c.first;
    row.iLName = c.last;
    contacts::NAddrBook::ConvertName(c.typed, row);
    EXPECT_EQ(row.iFName, c.new_first) << c.typed.toStdString();
    EXPECT_EQ(row.iLName, c.new_last) << c.typed.toStdString();
    EXPECT_EQ(row.iName, c.name) << c.typed.toStdString();
  }
  // For a company the typed text is not split. It goes whole into the organization, and the
  // person's names stay as they are.
  NABRow company;
  company.iCompany = true;
  company.iFName = "Anna";
  contacts::NAddrBook::ConvertName("Acme Inc", company);
  EXPECT_EQ(company.iOrganization, "Acme Inc");
  EXPECT_EQ(company.iFName, "Anna");
}

TEST(LabelToIcon, EachLabelsImage) {
  // Both fax labels share one image, and a label that is not known gets the telephone, as "main"
  // and "other" do.
  const struct {
    const char* label;
    const char* icon;
  } cases[] = {{"work", "cvwork"},    {"home", "cvhome"},     {"mobile", "cvmobile"}, {"main", "cvphone"},
               {"home fax", "cvfax"}, {"work fax", "cvfax"},  {"pager", "cvpager"},   {"SIP", "cvsip"},
               {"other", "cvphone"},  {"anything", "cvphone"}};
  for (const auto& c : cases) EXPECT_EQ(contacts::LabelToIcon(c.label), c.icon) << c.label;
}

}  // namespace
