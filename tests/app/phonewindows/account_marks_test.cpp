// The account pop-up's status marks of the preferences window under Xvfb, with the SIP manager registering at a
// real kamailio and the settings store as its registered observer of login changes, as the main window sets it up.
//
// Scenario: alice (at kamailio, which asks no password, so none is stored) and bob (at a port nobody answers) active,
// carol inactive. Before the start both active ones show "disconnected" and carol "empty"; once alice is logged in her
// mark turns "connected" while the window stays open, bob's stays, and the pop-up shows it; after Stop un-registered
// her, hers is "disconnected" again.
#include <gtest/gtest.h>

#include <QComboBox>

#include "app/PhoneWindows/accounts_page.h"
#include "app/PhoneWindows/npreferences_window.h"
#include "app/Widgets/named_image.h"
#include "engine/calls/main_looper.h"
#include "gui_wait.h"
#include "nsip_fixture.h"
#include "peers/kamailio.h"
#include "peers/udp_peer.h"
#include "saved_picture.h"
#include "ui_AccountsPage.h"

namespace phone {
namespace {

QVariantMap account(const char* user, const QString& address, bool active) {
  return {{"user", user}, {"address", address}, {"active", active}, {"protocol", 0}, {"alias", user}};
}

// The colour at the middle of an item's icon: the drawings differ there (green, red, nothing).
QRgb mark_of(const QComboBox& popup, int item) {
  const QImage mark = popup.itemIcon(item).pixmap(16, 16).toImage();
  return mark.isNull() ? 0 : mark.pixel(8, 8);
}

QRgb drawn(const char* name) { return app::NamedImage(QString::fromLatin1(name)).toImage().pixel(8, 8); }

class AccountMarks : public phone_test::NsipFixture {
 protected:
  void SetUp() override {
    app::SetPicturesFolder(QStringLiteral(TVX_PICTURES_DIR));
    qputenv("PULSE_SERVER", "unix:/nonexistent/pulse");
    engine::set_listen_address("127.0.0.1");
  }
  void TearDown() override { window_.reset(); }
  QList<QRgb> marks() const {
    QList<QRgb> marks;
    const QComboBox& popup = *window_->accountsPage().layout().iSIP;
    for (int item = 0; item < popup.count(); ++item) marks << mark_of(popup, item);
    return marks;
  }

  std::unique_ptr<NPreferencesWindow> window_;
};

TEST_F(AccountMarks, FollowTheLoginsWhileTheWindowIsOpen) {
  auto kamailio = peers::Kamailio::start({});
  ASSERT_NE(kamailio, nullptr);
  peers::UdpPeer silent;  // takes bob's REGISTERs and answers none
  NSIP& manager = make_manager({account("alice", QStringLiteral("127.0.0.1:%1").arg(kamailio->port()), true),
                                account("bob", QStringLiteral("127.0.0.1:%1").arg(silent.port()), true),
                                account("carol", QStringLiteral("sip.example.com"), false)});
  ASSERT_TRUE(manager.RegisterForLoggingChangeNotification(store_.get()));
  window_ = std::make_unique<NPreferencesWindow>(
      NPreferencesWindow::Services{*store_, *defaults_, nullptr, [] {}, [] { return 0; }, {}, {}});
  window_->showWindow();
  const QRgb connected = drawn("connected");
  const QRgb disconnected = drawn("disconnected");
  const QRgb empty = drawn("empty");
  ASSERT_NE(connected, disconnected);
  ASSERT_NE(disconnected, empty);
  EXPECT_EQ(marks(), (QList<QRgb>{disconnected, disconnected, empty}));
  EXPECT_EQ(window_->accountsPage().layout().iSIP->currentText(),
            QStringLiteral("alice"));  // the selected account, not blank

  manager.Start();
  EXPECT_TRUE(app_test::wait_until([&] { return marks().value(0) == connected; }, 15000));
  EXPECT_EQ(marks(), (QList<QRgb>{connected, disconnected, empty}));
  // The pop-up shows the selected account's mark.
  const QImage picture = phone_test::saved_picture(*window_, QStringLiteral("preferences_account_marks.png"));
  EXPECT_GT(
      phone_test::pixels_of(picture, phone_test::area_of(*window_, *window_->accountsPage().layout().iSIP), connected),
      0);

  manager.Stop();
  EXPECT_TRUE(app_test::wait_until([&] { return marks().value(0) == disconnected; }, 15000));
  EXPECT_EQ(marks(), (QList<QRgb>{disconnected, disconnected, empty}));
}

}  // namespace
}  // namespace phone
