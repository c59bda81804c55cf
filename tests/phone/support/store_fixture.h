// A settings store over a real settings file in a fresh folder, with a receiver of its notifications.
#pragma once

#include <gtest/gtest.h>

#include <QObject>
#include <QStringList>
#include <memory>

#include "peers/temp_dir.h"
#include "phone/npreferences.h"
#include "platform/main_thread.h"
#include "platform/secret_store.h"
#include "platform/user_defaults.h"

namespace phone_test {

// Notes every notification it gets.
class NotificationLog : public QObject {
  Q_OBJECT

 public:
  QList<phone::ServerList> changes;
  QList<phone::ServerList> side_changes;
  QList<std::pair<QStringList, QStringList>> privacy;

 public slots:
  void PrefsChangeNotification(const phone::ServerList& servers) { changes.append(servers); }
  void PrefsSideChangeNotification(const phone::ServerList& servers) { side_changes.append(servers); }
  void PrivacyHasChanged(const QStringList& blocked, const QStringList& unblocked) {
    privacy.append({blocked, unblocked});
  }
};

class StoreFixture : public ::testing::Test {
 protected:
  StoreFixture();
  QString settings_path() const;
  // The settings file's bytes.
  QByteArray settings_bytes() const;
  // A fresh store over the same file, as at the next start; the user defaults are read again too.
  phone::NPreferences& start(std::shared_ptr<const platform::SecretStore> secrets = nullptr);
  // Runs the Qt loop until `done` holds (bounded for a broken build, not a timing check).
  void run_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Runs the loop long enough for every delayed notification to have been sent.
  void run_for(std::chrono::milliseconds time);
  // Writes the account list and rebuilds, as OK of the window does.
  void store_accounts(const QVariantList& accounts);

  peers::TempDir folder_{"tvx-store-"};
  std::unique_ptr<platform::QtMainThread> main_thread_;
  std::unique_ptr<platform::UserDefaults> defaults_;
  std::unique_ptr<phone::NPreferences> store_;
  NotificationLog log_;
};

}  // namespace phone_test
