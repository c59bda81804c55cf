// The end of an update: the install question, the installation, showing the package, the clean-up and the relaunch.
#include <QApplication>
#include <QFile>
#include <QProgressBar>
#include <QTimer>

#include "app/Support/app_help.h"
#include "app/Upgrade/nupgrade.h"
#include "app/Upgrade/package_install.h"
#include "app/Upgrade/upgrade_tags.h"
#include "app/Widgets/view_tag.h"
#include "engine/media/settings/setting_keys.h"
#include "platform/file_manager.h"
#include "platform/user_defaults.h"
#include "ui_Upgrade.h"

namespace upgrade {

QByteArray NUpgrade::update_key() const {
  const QByteArray key = setting_.defaults->string(setting::kUpdateKey).toUtf8();
  return key.trimmed().isEmpty() ? BuiltInUpdateKey() : key;
}

bool NUpgrade::AutoInstall(const QString& image, QString& application_path) {
  application_path = setting_.application_folder;
  // Checked again although the download checked it: the file may have changed in the folder since.
  const InstallResult result = upgrade::AutoInstall(image, update_key(), application_path);
  if (!result.installed) qWarning("The update was not installed: %s", qPrintable(result.reason));
  return result.installed;
}

void NUpgrade::release() {
  if (released_) return;
  released_ = true;
  iCheckWindow->hide();
  iDownWindow->hide();
  iWindow->removeEventFilter(this);
  iDownWindow->removeEventFilter(this);
  iWindow->hide();
  if (iZRLPDownloadStarted && iError && !iPartialDest.isEmpty()) QFile::remove(iPartialDest);
  if (iZRLPDownloadStarted && !iError && !iDownloadDest.isEmpty()) {
    // The question is answered by Install(), which finishes the update.
    bring_to_front(iInstallWindow);
    ui_->installNowButton->setFocus();
    return;
  }
  finish(false);
}

void NUpgrade::Install(QObject* sender) {
  const auto* button = qobject_cast<QWidget*>(sender);
  answer_install(button != nullptr && app::Tag(button) == UpgradeTag::kInstallNow);
}

void NUpgrade::answer_install(bool now) {
  if (!iInstallWindow->isVisible()) return;
  iInstallWindow->removeEventFilter(this);
  iInstallWindow->hide();
  if (!now) platform::ShowItemInFileManager(setting_.session_bus, iDownloadDest);
  finish(now);
}

void NUpgrade::finish(bool install_now) {
  QString application_path;
  bool installed = false;
  if (install_now) {
    app::StartProgress(iFinalProgress);
    bring_to_front(iFinalWindow);
    // The panel is drawn before the installation holds the loop.
    QApplication::processEvents();
    installed = AutoInstall(iDownloadDest, application_path);
    iFinalWindow->hide();
    // Nothing that failed is opened: the package is only shown.
    if (!installed) platform::ShowItemInFileManager(setting_.session_bus, iDownloadDest);
  }
  for (const auto& temporary : {iNewsRef, iInfoRef})
    if (temporary) QFile::remove(*temporary);
  iNewsRef.reset();
  iInfoRef.reset();
  if (installed && setting_.restart) setting_.restart(application_path);
  deleteLater();
}

}  // namespace upgrade
