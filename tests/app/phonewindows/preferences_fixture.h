// The preferences window's test fixture: the window under Xvfb over a real settings file, with gnome-keyring on a
// private session bus for the passwords and a private PAM configuration for showing one.
#pragma once

#include <gtest/gtest.h>

#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>

#include "app/PhoneWindows/accounts_page.h"
#include "app/PhoneWindows/advanced_page.h"
#include "app/PhoneWindows/audio_page.h"
#include "app/PhoneWindows/block_lists_page.h"
#include "app/PhoneWindows/npreferences_window.h"
#include "app/PhoneWindows/phone_windows_tags.h"
#include "app/Widgets/view_tag.h"
#include "gui_wait.h"
#include "peers/temp_dir.h"
#include "secret_service.h"
#include "store_fixture.h"
#include "ui_AccountsPage.h"
#include "ui_AdvancedPage.h"
#include "ui_AudioPage.h"
#include "ui_BlockListsPage.h"
#include "ui_PrefsNew.h"

namespace phone_test {

using phone::AccountsPageTag;
using phone::AudioPage;
using phone::BlockListsPageTag;
using phone::NPreferencesWindow;
using phone::PrefsNewTag;

// Builds a preferences window whose outside effects a test can steer or read back. A test calls
// open() with accounts, works the window through press(), type_into() and the page accessors, and
// then reads the settings file, the secret store, or the counters and alerts that the window's
// callbacks fill. To check what lasts, it calls TearDown() and then open() without accounts, which
// builds a new window over the settings already stored.
inline QVariantMap account(const char* user, const char* address, int protocol, bool active) {
  return {{"user", user}, {"address", address}, {"protocol", protocol}, {"active", active}, {"alias", user}};
}

class PreferencesWindow : public StoreFixture {
 protected:
  // Done in the constructor and so ahead of SetUp, where a derived fixture may already store
  // passwords through secrets_.
  PreferencesWindow() { platform_test::secret_service(); }
  void TearDown() override {
    window_.reset();
    // Objects handed to deleteLater wait for an event loop, which may not run again before the
    // next window is opened, so they are deleted here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // The rule is the module that decides the request, such as pam_permit.so or pam_deny.so. PAM
  // falls back to the file named other for a service without its own, so a request under a
  // different service name is denied.
  void write_pam(const char* rule) {
    QFile file(QString::fromStdString((pam_.path() / "com.qelm.pkr.authforuser").string()));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray("auth required ") + rule + "\naccount required pam_permit.so\n");
    QFile other(QString::fromStdString((pam_.path() / "other").string()));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly | QIODevice::Truncate));
    other.write("auth required pam_deny.so\naccount required pam_deny.so\n");
  }
  NPreferencesWindow& open(const QVariantList& accounts = {}) {
    start(secrets_);
    // Set before the window is built, so that its first showing has them. An empty list leaves the
    // stored accounts as they are.
    if (!accounts.isEmpty()) defaults_->set("sipArray", accounts);
    NPreferencesWindow::Services services{*store_, *defaults_, secrets_, {}, {}, {}, {}};
    services.restart = [this] { ++restarts_; };
    // Read at each call, so a test can change running_transport_ after the window is open.
    services.running_transport = [this] { return running_transport_; };
    services.authorization.config_folder = QString::fromStdString(pam_.path().string());
    // Gives no password, as when the question is dismissed, so no test stops at a prompt.
    services.authorization.ask_password = [](const QString&) { return std::optional<QString>(); };
    services.show_alert = [this](const QString& message, const QString& info) { alerts_.append({message, info}); };
    // Short times keep the tests that wait for a rebuild or for the volume display to fade from
    // taking long.
    services.rebuild_delay_ms = 10;
    services.volume_shown_ms = 50;
    services.volume_fade_ms = 100;
    window_ = std::make_unique<NPreferencesWindow>(services);
    window_->showWindow();
    EXPECT_TRUE(app_test::wait_until([&] { return window_->isVisible(); }));
    return *window_;
  }
  Ui::PrefsNew& ui() { return window_->layout(); }
  Ui::AccountsPage& accounts_ui() { return window_->accountsPage().layout(); }
  Ui::AudioPage& audio_ui() { return window_->audioPage().layout(); }
  Ui::BlockListsPage& blocks_ui() { return window_->blockListsPage().layout(); }
  Ui::AdvancedPage& advanced_ui() { return window_->advancedPage().layout(); }
  void press(int tag) {
    // Tag 0 is every untagged view's too.
    auto* button =
        tag == PrefsNewTag::kOK ? ui().iOKBtn : qobject_cast<QPushButton*>(app::viewWithTag(window_.get(), tag));
    // ASSERT_NE leaves only press(), not the test that called it; the same holds for the other
    // helpers here that assert.
    ASSERT_NE(button, nullptr) << tag;
    button->setVisible(true);
    QTest::mouseClick(button, Qt::LeftButton);
  }
  void type_into(QLineEdit* field, const QString& text) {
    field->setFocus();
    // Typing replaces the old text because all of it is selected. An empty text sends no keys and
    // so leaves the field as it was.
    field->selectAll();
    QTest::keyClicks(field, text);
    // Emitted by hand, since typing alone neither presses Return nor takes the focus away.
    Q_EMIT field->editingFinished();
  }
  // A block list's row edited to the text, as its editor ends.
  static void type_row(QListView& table, int row, const QString& text) {
    table.model()->setData(table.model()->index(row, 0), text);
  }
  static QStringList shown(const QListView& table) {
    QStringList texts;
    for (int row = 0; row < table.model()->rowCount(); ++row) texts << table.model()->index(row, 0).data().toString();
    return texts;
  }
  // Read through a new UserDefaults on the file, so it shows what was really saved and not what
  // defaults_ holds in memory.
  QVariantList stored_accounts() const { return platform::UserDefaults(settings_path()).array("sipArray"); }
  // The sheet must be open already. Code 0 clicks UDP and any other code TLS; the buttons are
  // found by their text.
  void choose_transport(int code) {
    auto* sheet = window_->transportSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(sheet->isVisible());
    for (QPushButton* button : sheet->findChildren<QPushButton*>()) {
      if (button->text() == (code == 0 ? "UDP" : "TLS")) QTest::mouseClick(button, Qt::LeftButton);
    }
  }

  std::shared_ptr<const platform::SecretStore> secrets_ = std::make_shared<platform::SecretStore>();
  peers::TempDir pam_{"tvx-prefs-pam-"};
  std::unique_ptr<NPreferencesWindow> window_;
  int running_transport_ = 0;
  int restarts_ = 0;
  QList<std::pair<QString, QString>> alerts_;
};

}  // namespace phone_test
