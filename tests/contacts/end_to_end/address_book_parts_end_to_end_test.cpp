// The address book's parts as the program puts them together, handed to the phone core through its seam struct:
// every seam the book fills is set, and a contact under the account's own SIP user, watched once the account is
// logged in at kamailio (presence module), turns available (green) from kamailio's NOTIFY.
#include <gtest/gtest.h>

#include "contacts/address_book_parts.h"
#include "phone/npreferences.h"
#include "phone/nsip.h"
#include "registrar_book_fixture.h"

namespace {

class AddressBookPartsEndToEnd : public contacts_test::RegistrarBookFixture {
 protected:
  void SetUp() override {
    RegistrarBookFixture::SetUp();
    defaults_ = std::make_unique<platform::UserDefaults>(settings_path());
  }
  QString Folder(const char* name) const { return QString::fromStdString((folder_.path() / name).string()); }
};

using contacts_test::Trace;

TEST_F(AddressBookPartsEndToEnd, EverySeamIsSetAndAWatchedContactTurnsGreenFromTheNotify) {
  const QString address = QStringLiteral("127.0.0.1:%1").arg(kamailio_->port());
  // Without a server part: watched on every account, and the NOTIFY's From host (no port) matches it.
  eds_.Peer({"add", "BEGIN:VCARD\nVERSION:3.0\nN:Self;Alice;;;\nFN:Alice Self\nX-SIP:alice\nEND:VCARD\n"});
  auto core = std::make_unique<phone::PhoneCore>(
      phone::PhoneCore::Services{*defaults_, *main_thread_, nullptr, Folder("app"), trace_, app_help_},
      phone::PhoneCore::Window{});
  contacts::AddressBookParts parts(
      {*defaults_, core->preferences(), nullptr, nullptr, Folder("pictures"), Folder("pictures-cache")});
  const phone::PhoneCore::AddressBook seams = parts.Seams(nullptr);
  EXPECT_NE(seams.contacts, nullptr);
  EXPECT_NE(seams.presence, nullptr);
  EXPECT_NE(seams.history, nullptr);
  EXPECT_NE(seams.names, nullptr);
  EXPECT_NE(seams.daylite, nullptr);
  core->Connect(seams);
  ASSERT_EQ(parts.book().Nodes().size(), 1);
  const contacts::Row alice = parts.book().Nodes()[0];
  EXPECT_EQ(contacts::NameColour(*alice), QColor(Qt::black));

  defaults_->set("sipArray", QVariantList{QVariantMap{{"user", "alice"}, {"address", address}, {"active", true}}});
  core->preferences().MakeCopyOfServers();
  // The account publishes itself online; kamailio's NOTIFY to its own watch carries that.
  defaults_->set("advSendPub", true);
  core->manager().Start();
  announce_loopback();
  run_until([] { return phone::NSIP::LoggedServers().size() == 1; });
  ASSERT_EQ(phone::NSIP::LoggedServers().size(), 1);

  run_until([&] { return alice->iAvailable; }, std::chrono::seconds(20));
  EXPECT_TRUE(alice->iAvailable) << Trace();
  EXPECT_EQ(contacts::NameColour(*alice), QColor::fromRgbF(0, 0.69F, 0, 1));
  // Available: no longer among the addresses to watch.
  EXPECT_TRUE(parts.presence().SubscribedUsersForServer(address).isEmpty());
  // The seams outlive the core.
  core.reset();
}

}  // namespace
