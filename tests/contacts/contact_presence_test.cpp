// The contacts' presence over a book the other program filled: a notification colours only its contact, answers
// the changed contact's picture (or the stand-in) once, redraws and, under the availability order, re-sorts; the SIP
// addresses to watch per account; blocking on the settings file.
#include "contacts/contact_presence.h"

#include <QDir>
#include <vector>

#include "book_fixture.h"
#include "contacts/contact_blocking.h"
#include "contacts/contact_changes.h"
#include "contacts/contact_names.h"
#include "contacts/daylite_users.h"
#include "contacts/voicemail_indicator.h"
#include "phone/npreferences.h"
#include "platform/main_thread.h"

namespace {

using contacts::NAddrBook;
using contacts_test::BookFixture;
using contacts_test::Card;

// Colours are compared for exact equality, and QColor keeps 16 bits per channel: 0.69 gives 45219,
// while an 8-bit 176 would give 45232 and not match, so the green has to be built from the same
// float.
const QColor kGreen = QColor::fromRgbF(0, 0.69F, 0, 1);

// The members are declared in the order they are built from one another, so destruction, which
// runs in reverse, takes presence_ down before the changes, names and voice-mail objects handed to
// it.
class ContactPresenceTest : public BookFixture {
 protected:
  // Call this before using presence_, names_ or ids_, which are empty until then. The cards go in
  // before Open() so that the book reads them, and the voice-mail callback returns no numbers.
  void OpenWith(const std::vector<std::string>& cards) {
    ids_ = Add(cards);
    Open();
    names_ = std::make_unique<contacts::ContactNames>(*book_, defaults_, daylite_, [] { return QStringList(); });
    changes_ = std::make_unique<contacts::ContactChanges>(*book_, *names_);
    presence_ =
        std::make_unique<contacts::ContactPresence>(*book_, *names_, voicemail_, *changes_, Pictures(), Cache());
  }
  QString Pictures() const { return QString::fromStdString((eds_.folder() / "pictures").string()); }
  QString Cache() const { return QString::fromStdString((eds_.folder() / "cache").string()); }
  // The index is the card's place in the OpenWith() call, not its row in the book; looking up by
  // id keeps it right after a re-sort.
  contacts::Row RowOf(int card) const { return book_->GetABRowWithId(ids_[card]); }
  // The users of a block list as the settings file holds them.
  QStringList Blocked(const QString& list) const {
    QStringList users;
    // Order and duplicates are kept, so comparing with a QStringList also catches a name entered
    // twice.
    for (const QVariant& entry : defaults_.array(list)) users.append(entry.toMap().value("user").toString());
    return users;
  }

  QStringList ids_;
  contacts::DayliteUsers daylite_;
  contacts::VoicemailIndicator voicemail_{nullptr};
  std::unique_ptr<contacts::ContactNames> names_;
  std::unique_ptr<contacts::ContactChanges> changes_;
  std::unique_ptr<contacts::ContactPresence> presence_;
};

TEST_F(ContactPresenceTest, ANotificationColoursOnlyItsContactAndAnswersItsPictureOnce) {
  OpenWith({Card("Zed", "Anna", "X-SIP:sip:anna@example.org\n"), Card("Young", "Bob", "X-SIP:bob@example.org\n"),
            Card("Other", "Olga", "X-SIP:anna@example.net\n")});
  QList<int> redrawn;
  QObject::connect(book_.get(), &QAbstractItemModel::dataChanged,
                   [&](const QModelIndex& from, const QModelIndex&) { redrawn.append(from.row()); });
  // The last number is the subscription id. Once given here with user and server, 7 alone finds
  // Anna in the later calls that leave both empty.
  EXPECT_EQ(presence_->SetAvailability(true, "anna", "example.org", 7), QDir(Pictures()).absoluteFilePath("sb_in.png"));
  EXPECT_EQ(presence_->SetAvailability(true, "bob", "example.org", 8), QDir(Pictures()).absoluteFilePath("sb_in.png"));
  EXPECT_EQ(NameColour(*RowOf(0)), kGreen);
  EXPECT_EQ(NameColour(*RowOf(2)), QColor(Qt::black));  // same user, another server
  EXPECT_EQ(redrawn.size(), 2);

  // The same state again: nothing changed, nothing answered or redrawn.
  EXPECT_TRUE(presence_->SetAvailability(true, "anna", "example.org", 7).isEmpty());
  EXPECT_EQ(redrawn.size(), 2);

  // Busy for Anna alone (by her subscription id): red, Bob keeps green; away is orange.
  EXPECT_TRUE(presence_->SetAvailability(true, {}, {}, 7, 2).size() > 0);
  EXPECT_EQ(NameColour(*RowOf(0)), QColor(Qt::red));
  EXPECT_EQ(NameColour(*RowOf(1)), kGreen);
  presence_->SetAvailability(true, {}, {}, 8, 3);
  EXPECT_EQ(NameColour(*RowOf(1)), QColor(255, 165, 0));

  // Gone: black, with the other stand-in; a contact's own picture is written for the notice.
  QImage picture(30, 30, QImage::Format_RGB32);
  picture.fill(Qt::blue);
  // Set before Bob's next notification, because the answer then depends on it: Anna, without a
  // picture, gets sb_out.png, Bob a file of his own.
  RowOf(1)->iImage2 = picture;
  EXPECT_EQ(presence_->SetAvailability(false, {}, {}, 7), QDir(Pictures()).absoluteFilePath("sb_out.png"));
  EXPECT_EQ(NameColour(*RowOf(0)), QColor(Qt::black));
  const QString own = presence_->SetAvailability(false, "bob", "example.org", 8);
  EXPECT_TRUE(own.startsWith(Cache())) << own.toStdString();
  // An image read back from a file may come in another pixel format, and QImage's equality takes
  // the format into account, hence the conversion.
  EXPECT_EQ(QImage(own).convertToFormat(QImage::Format_RGB32), picture);

  // No contact holds it: nothing.
  EXPECT_TRUE(presence_->SetAvailability(true, "carol", "example.org", 9).isEmpty());
  EXPECT_TRUE(presence_->SetAvailability(true, QString(300, 'a'), "example.org", 9).isEmpty());
}

TEST_F(ContactPresenceTest, UnderTheAvailabilityOrderAChangeReSorts) {
  OpenWith({Card("Alpha", "Anna", "X-SIP:anna@example.org\n"), Card("Beta", "Bob", "X-SIP:bob@example.org\n")});
  book_->SortBy(NAddrBook::kSortFirstName);
  ASSERT_EQ(Names(), QStringList({"Anna Alpha", "Bob Beta"}));
  // By first name, availability must not move anyone; this also leaves Bob available and Anna not
  // for the next order.
  presence_->SetAvailability(true, "bob", "example.org", 3);
  EXPECT_EQ(Names(), QStringList({"Anna Alpha", "Bob Beta"}));
  book_->SortBy(NAddrBook::kSortAvailable);
  const QStringList before = Names();
  // The two states are swapped with no further SortBy(), so a new order can come only from the
  // notifications. With two names, Anna first afterwards and a changed list mean Bob stood first
  // before.
  presence_->SetAvailability(false, "bob", "example.org", 3);
  presence_->SetAvailability(true, "anna", "example.org", 4);
  const QStringList after = Names();
  EXPECT_NE(before, after);
  EXPECT_EQ(after.first(), "Anna Alpha");
}

TEST_F(ContactPresenceTest, OnlyUnavailableSipAddressesOfTheAccountAreWatched) {
  OpenWith({Card("Zed", "Anna", "X-SIP:sip:anna@example.org\nX-SIP:annie\nTEL:anna@example.org\n"),
            Card("Young", "Bob", "X-SIP:bob@example.org\n"), Card("Far", "Fay", "X-SIP:fay@example.net\n")});
  const QStringList before = presence_->SubscribedUsersForServer("example.org");
  // Compared as sets, since the order of the users is not part of the contract. "annie" has no
  // server and so counts for this account; Fay's belongs to another.
  EXPECT_EQ(QSet<QString>(before.begin(), before.end()), QSet<QString>({"anna", "annie", "bob"}));
  presence_->SetAvailability(true, "bob", "example.org", 5);
  EXPECT_FALSE(presence_->SubscribedUsersForServer("example.org").contains("bob"));
  // An empty server matches nothing, not even the address stored without one.
  EXPECT_TRUE(presence_->SubscribedUsersForServer(QString()).isEmpty());
  EXPECT_TRUE(contacts::SidExistsInContacts(*book_, 5));
  EXPECT_FALSE(contacts::SidExistsInContacts(*book_, 6));
}

TEST_F(ContactPresenceTest, BlockingPutsTheNameOnBothListsAndUnblockingTakesItsNumbersOff) {
  OpenWith({Card("Zed", "Anna", "X-SIP:sip:anna@example.org\nTEL:+4930123\n"), Card("Young", "Bob", "TEL:1\n")});
  // Declared before the preferences that take it by reference, so it outlives them.
  platform::QtMainThread main_thread;
  phone::NPreferences preferences(defaults_, nullptr, main_thread, QString::fromStdString(eds_.folder().string()));
  preferences.initialize();
  contacts::ContactBlocking blocking(*book_, preferences, defaults_);
  const contacts::Row anna = RowOf(0);

  blocking.BlockUser(anna, true);
  EXPECT_EQ(Blocked("block1"), QStringList({"Anna Zed"}));
  EXPECT_EQ(Blocked("block2"), QStringList({"Anna Zed"}));
  EXPECT_TRUE(blocking.IsUserBlocked(ids_[0]));
  EXPECT_FALSE(blocking.IsUserBlocked(ids_[1]));
  EXPECT_FALSE(blocking.IsUserBlocked(""));

  // Entries typed in by hand: the user part and the whole number go too.
  preferences.AddBlock(1, "anna", nullptr);
  preferences.AddBlock(2, "+4930123", nullptr);
  // This is Bob's number, so he counts as blocked without his name on a list. It must survive
  // unblocking Anna although "+4930123" contains a 1: entries are matched whole.
  preferences.AddBlock(2, "1", nullptr);
  EXPECT_TRUE(blocking.IsUserBlocked(ids_[1]));
  blocking.BlockUser(anna, false);
  EXPECT_EQ(Blocked("block1"), QStringList());
  EXPECT_EQ(Blocked("block2"), QStringList({"1"}));
  EXPECT_FALSE(blocking.IsUserBlocked(ids_[0]));

  // Both lists off: nobody counts as blocked.
  defaults_.set("block1Enabled", false);
  // The entry "1" is still stored in block2; switching the lists off makes it ineffective without
  // removing it.
  defaults_.set("block2Enabled", false);
  EXPECT_FALSE(blocking.IsUserBlocked(ids_[1]));

  // A contact without a name, or no contact, gives nothing to enter, so the list must stay as it
  // was rather than gain an empty user.
  const contacts::Row nameless = contacts::NABRow::InitAsEmpty();
  blocking.BlockUser(nameless, true);
  blocking.BlockUser(nullptr, true);
  EXPECT_EQ(Blocked("block2"), QStringList({"1"}));
}

}  // namespace
