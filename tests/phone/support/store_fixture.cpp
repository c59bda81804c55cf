// A settings store over a real settings file.
#include "store_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include "secret_service.h"

namespace phone_test {

// Builds a settings store over one file and pumps the Qt loop so that its notifications reach the
// log. The constructor makes the application before the main-thread object, and start() then makes
// the user defaults, the store on top of them and the three subscriptions. start() has to run
// before store_accounts(), which uses both objects.
StoreFixture::StoreFixture() {
  platform_test::ensure_application();
  main_thread_ = std::make_unique<platform::QtMainThread>();
}

QString StoreFixture::settings_path() const {
  return QString::fromStdString((folder_.path() / "config" / "settings.json").string());
}

// A file that cannot be opened gives empty bytes, the same result as an empty file.
QByteArray StoreFixture::settings_bytes() const {
  QFile file(settings_path());
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

phone::NPreferences& StoreFixture::start(std::shared_ptr<const platform::SecretStore> secrets) {
  // The old store goes first, because it was built on the user defaults that the next line
  // destroys.
  store_.reset();
  defaults_ = std::make_unique<platform::UserDefaults>(settings_path());
  store_ = std::make_unique<phone::NPreferences>(*defaults_, std::move(secrets), *main_thread_,
                                                 QString::fromStdString((folder_.path() / "app").string()));
  store_->initialize();
  store_->RegisterForChangeNotification(&log_);
  store_->RegisterForSideChangeNotification(&log_);
  store_->RegisterForPrivacyChangeNotification(&log_);
  return *store_;
}

// Reaching the limit fails nothing here, so the caller has to check its condition afterwards.
void StoreFixture::run_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  QElapsedTimer bound;
  bound.start();
  while (!done() && bound.elapsed() < limit.count()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

void StoreFixture::run_for(std::chrono::milliseconds time) {
  QElapsedTimer elapsed;
  elapsed.start();
  while (elapsed.elapsed() < time.count()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
}

void StoreFixture::store_accounts(const QVariantList& accounts) {
  defaults_->set("sipArray", accounts);
  store_->MakeCopyOfServers();
}

}  // namespace phone_test
