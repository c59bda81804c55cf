// The address book's parts as the program puts them together, handed to the phone core through its seam struct:
// every seam the book fills is set, and a contact under the account's own SIP user, watched once the account is
// logged in at kamailio (presence module), turns available (green) from kamailio's NOTIFY.
#include <gtest/gtest.h>

#include "contacts/address_book_parts.h"
#include "engine/calls/main_looper.h"
#include "nsip_fixture.h"
#include "peers/eds_session.h"
#include "peers/kamailio.h"
#include "phone/npreferences.h"
#include "phone/nsip.h"
#include "phone/ntrace.h"

namespace {

struct TraceText : phone::TraceTextSink {
  void clear() override { text.clear(); }
  void append(const QString& more) override { text += more; }
  QString text;
};

std::string Trace() {
  TraceText trace;
  phone::NTrace::LoadTextInto(trace);
  return trace.text.toStdString();
}

class AddressBookPartsEndToEnd : public phone_test::NsipFixture {
 protected:
  void SetUp() override {
    qputenv("XDG_CACHE_HOME", QByteArray::fromStdString((folder_.path() / "cache").string()));
    ASSERT_TRUE(phone::NTrace::OpenTraceFile(true, 0));
    kamailio_ = peers::Kamailio::start({.presence = true});
    ASSERT_NE(kamailio_, nullptr);
    engine::set_listen_address("127.0.0.1");
    qputenv("PULSE_SERVER", "unix:/nonexistent/pulse");
    defaults_ = std::make_unique<platform::UserDefaults>(settings_path());
  }
  void TearDown() override { phone::NTrace::CloseTraceFile(); }

  QString Folder(const char* name) const { return QString::fromStdString((folder_.path() / name).string()); }

  peers::EdsSession eds_;
  std::unique_ptr<peers::Kamailio> kamailio_;
};

TEST_F(AddressBookPartsEndToEnd, EverySeamIsSetAndTheOwnAddressTurnsGreenFromTheNotify) {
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
