// The address book's parts as the program puts them together, handed to the phone core through its seam struct:
// every seam the book fills is set, and a contact under the account's own SIP user, watched once the account is
// logged in at kamailio (presence module), turns available (green) from kamailio's NOTIFY, whether it is stored
// without a server or at the account's address with its port.
#include <gtest/gtest.h>

#include "contacts/address_book_parts.h"
#include "phone/npreferences.h"
#include "phone/nsip.h"
#include "registrar_book_fixture.h"

namespace {

using contacts_test::Trace;

const QColor kGreen = QColor::fromRgbF(0, 0.69F, 0, 1);

class AddressBookPartsEndToEnd : public contacts_test::RegistrarBookFixture {
 protected:
  void SetUp() override {
    RegistrarBookFixture::SetUp();
    defaults_ = std::make_unique<platform::UserDefaults>(settings_path());
  }
  void TearDown() override {
    // The seams outlive the core.
    core_.reset();
    parts_.reset();
    RegistrarBookFixture::TearDown();
  }
  QString Folder(const char* name) const { return QString::fromStdString((folder_.path() / name).string()); }

  // A book holding alice under the SIP address given, and the core over it; the contact's row.
  contacts::Row AssembleWithAlice(const QString& sip) {
    eds_.Peer({"add", "BEGIN:VCARD\nVERSION:3.0\nN:Self;Alice;;;\nFN:Alice Self\nX-SIP:" + sip.toStdString() +
                          "\nEND:VCARD\n"});
    core_ = std::make_unique<phone::PhoneCore>(
        phone::PhoneCore::Services{*defaults_, *main_thread_, nullptr, Folder("app"), trace_, app_help_},
        phone::PhoneCore::Window{});
    parts_ = std::make_unique<contacts::AddressBookParts>(contacts::AddressBookParts::Services{
        *defaults_, core_->preferences(), nullptr, nullptr, Folder("pictures"), Folder("pictures-cache")});
    seams_ = parts_->Seams(nullptr);
    core_->Connect(seams_);
    return parts_->book().Nodes().size() == 1 ? parts_->book().Nodes()[0] : nullptr;
  }
  // Alice's account logged in at kamailio, publishing itself online: kamailio's NOTIFY to her own watch carries that.
  void LogInAliceOnline() {
    defaults_->set("sipArray", QVariantList{QVariantMap{{"user", "alice"}, {"address", Address()}, {"active", true}}});
    core_->preferences().MakeCopyOfServers();
    defaults_->set("advSendPub", true);
    core_->manager().Start();
    announce_loopback();
    run_until([] { return phone::NSIP::LoggedServers().size() == 1; });
    ASSERT_EQ(phone::NSIP::LoggedServers().size(), 1);
  }
  void ExpectTurnsGreen(const contacts::Row& alice) {
    run_until([&] { return alice->iAvailable; }, std::chrono::seconds(20));
    EXPECT_TRUE(alice->iAvailable) << Trace();
    EXPECT_EQ(contacts::NameColour(*alice), kGreen);
    // Available: no longer among the addresses to watch.
    EXPECT_TRUE(parts_->presence().SubscribedUsersForServer(Address()).isEmpty());
  }

  std::unique_ptr<contacts::AddressBookParts> parts_;
  phone::PhoneCore::AddressBook seams_;
  std::unique_ptr<phone::PhoneCore> core_;
};

TEST_F(AddressBookPartsEndToEnd, EverySeamIsSetAndAWatchedContactTurnsGreenFromTheNotify) {
  // Without a server part: watched on every account.
  const contacts::Row alice = AssembleWithAlice("alice");
  ASSERT_NE(alice, nullptr);
  EXPECT_NE(seams_.contacts, nullptr);
  EXPECT_NE(seams_.presence, nullptr);
  EXPECT_NE(seams_.history, nullptr);
  EXPECT_NE(seams_.names, nullptr);
  EXPECT_NE(seams_.daylite, nullptr);
  EXPECT_EQ(contacts::NameColour(*alice), QColor(Qt::black));
  LogInAliceOnline();
  ExpectTurnsGreen(alice);
}

TEST_F(AddressBookPartsEndToEnd, AContactAtTheAccountsAddressWithItsPortTurnsGreen) {
  const contacts::Row alice = AssembleWithAlice("sip:alice@" + Address());
  ASSERT_NE(alice, nullptr);
  ASSERT_EQ(parts_->presence().SubscribedUsersForServer(Address()), QStringList({"alice"}));
  LogInAliceOnline();
  ExpectTurnsGreen(alice);
}

}  // namespace
