// The names for numbers over a book the other program filled: the matching rules (last six digits, short numbers
// and names compared whole), voice mail before the contacts, the whole list whatever group is shown, over-long peer
// numbers, the CRM's names, and the SIP numbers and pictures by contact.
#include "contacts/contact_names.h"

#include <string>
#include <vector>

#include "book_fixture.h"
#include "contacts/daylite_users.h"

namespace {

using contacts::ContactNames;
using contacts::CrmContact;
using contacts_test::BookFixture;
using contacts_test::Card;

class ContactNamesTest : public BookFixture {
 protected:
  ContactNames& Names(QStringList voice_mail = {}, QList<CrmContact> crm = {}) {
    voice_mail_ = std::move(voice_mail);
    crm_ = std::move(crm);
    names_ = std::make_unique<ContactNames>(
        *book_, defaults_, daylite_, [this] { return voice_mail_; }, [this] { return crm_; });
    return *names_;
  }

  QStringList voice_mail_;
  QList<CrmContact> crm_;
  contacts::DayliteUsers daylite_;
  std::unique_ptr<ContactNames> names_;
};

TEST_F(ContactNamesTest, CallersAreNamedByTheMatchingRules) {
  const std::string long_number(300, '7');
  const QStringList ids = Add({Card("Zed", "Anna", "TEL;TYPE=CELL:+49 170 1234567\n"),
                               Card("Young", "Bob", "TEL:5123\nX-SIP:sip:bob@example.org\n"),
                               Card("Long", "Lou", "TEL:" + long_number + "\n"), Card("Short", "Sam", "TEL:123\n")});
  Open();
  ContactNames& names = Names();
  names.SetDayLite(false);
  const auto id_of = [&](const QString& name) {
    for (const contacts::Row& row : book_->Nodes()) {
      if (row->Name() == name) return row->iId;
    }
    return QString();
  };
  struct Case {
    QString caller;
    QString name;  // null: no match
  };
  const std::vector<Case> cases{
      {"01701234567", "Anna Zed"},    // national and international forms share the last six digits
      {"0309991234567", "Anna Zed"},  // so does another number with those six digits
      {"+49 (170) 123-4567", "Anna Zed"},
      {"234567", "Anna Zed"},  // six digits: the stored number ends with them
      {"123", "Sam Short"},    // short: only an equal user part, not 5123
      {"bob", "Bob Young"},    // a name: the SIP address's user part, whole
      {"bo", {}},
      {"sip:bob@example.org", {}},  // a name compared whole with the user part only
      {QString::fromStdString(long_number), {}},
      {QString::fromStdString(std::string(294, '0') + "234567"), {}},  // over-long callers match nothing either
      {"12\x01"
       "3",
       "Sam Short"},  // control characters from the peer are dropped
      {"999", {}},
  };
  for (const Case& c : cases) {
    QString abid = "unset";
    EXPECT_EQ(names.NameForNumber(c.caller, abid), c.name) << c.caller.toStdString();
    EXPECT_EQ(abid, c.name.isNull() ? QString() : id_of(c.name)) << c.caller.toStdString();
  }
  QString untouched = "kept";
  EXPECT_TRUE(names.NameForNumber(QString(), untouched).isNull());
  EXPECT_EQ(untouched, "kept");
}

TEST_F(ContactNamesTest, VoiceMailComesFirstAndTheFirstContactOfTheWholeListWins) {
  Add({Card("Zed", "Anna", "TEL:+4930555000\nCATEGORIES:Work\n"), Card("Young", "Bob", "TEL:030555000\n")});
  Open();
  const QString first = book_->Nodes()[0]->Name();
  // Shown: a group without the first contact; the whole list is still searched.
  const int work = static_cast<int>(std::find_if(book_->GroupSelector().begin(), book_->GroupSelector().end(),
                                                 [](const auto& entry) { return entry.title == "Work"; }) -
                                    book_->GroupSelector().begin());
  book_->ChangeGroup(work);
  book_->SearchFieldAction("Nobody");
  QString abid;
  EXPECT_EQ(Names().NameForNumber("555000", abid), first);
  EXPECT_EQ(abid, book_->Nodes()[0]->iId);

  EXPECT_EQ(Names({"", "+49 30 555000"}).NameForNumber("555000", abid), "VoiceMail");
  EXPECT_TRUE(abid.isNull());
}

TEST_F(ContactNamesTest, TheCrmNamesWhatTheBookLacksWhileTheFallbackIsOn) {
  Add({Card("Zed", "Anna", "TEL:111\n")});
  Open();
  // An equal number wins whatever its place; of numbers that only end with the caller's, the last.
  ContactNames& names = Names({}, {{"Ends One", {"0049301234"}},
                                   {"Equal", {"x", "301234"}},
                                   {"Ends Two", {"99301234"}},
                                   {"Ends Three", {"88555"}},
                                   {"Ends Four", {"77555"}}});
  QString abid = "unset";
  EXPECT_EQ(names.NameForNumber("301234", abid), "Equal");
  EXPECT_TRUE(abid.isNull());
  EXPECT_EQ(names.NameForNumber("555", abid), "Ends Four");
  EXPECT_EQ(names.NameForNumber("111", abid), "Anna Zed");
  names.SetDayLite(false);
  EXPECT_TRUE(names.NameForNumber("301234", abid).isNull());

  // Each find stands in the list; one removal forgets them all.
  EXPECT_EQ(names.NameOfDayLiteUserForNumber("301234"), "Equal");
  EXPECT_TRUE(daylite_.IsDayliteUser("Equal"));
  daylite_.RemoveDayliteUser("Equal");
  EXPECT_FALSE(daylite_.IsDayliteUser("Equal"));
  EXPECT_TRUE(daylite_.IsDayliteUser("Ends Four"));
}

TEST_F(ContactNamesTest, SipNumbersExistenceAndPicturesByContact) {
  const QStringList ids = Add({Card("Young", "Bob", "TEL:5123\nX-SIP:sip:bob@example.org\nX-SIP:bob2@example.net\n"),
                               Card("Young", "Bob", "X-SIP:sip:other@example.org\n"), Card("Zed", "Anna", "TEL:1\n")});
  Open();
  ContactNames& names = Names();
  EXPECT_EQ(names.SipNumbersForName("Bob Young").size(), 3);
  EXPECT_TRUE(names.SipNumbersForName("Bob Young").contains("bob2"));
  EXPECT_TRUE(names.SipNumbersForName("Bob").isEmpty());
  EXPECT_TRUE(names.UserExists("Anna Zed"));
  EXPECT_FALSE(names.UserExists("Anna"));
  EXPECT_FALSE(names.UserExists(""));

  QImage fallback(4, 4, QImage::Format_RGB32);
  fallback.fill(Qt::red);
  QImage picture(40, 40, QImage::Format_RGB32);
  picture.fill(Qt::blue);
  book_->GetABRowWithId(ids[2])->iImage2 = picture;
  EXPECT_EQ(names.ImageForId(ids[2], fallback), picture);
  EXPECT_EQ(names.ImageForId(ids[0], fallback), fallback);
  EXPECT_EQ(names.ImageForId("", fallback), fallback);
  EXPECT_EQ(names.ImageForId("nobody", fallback), fallback);
}

}  // namespace
