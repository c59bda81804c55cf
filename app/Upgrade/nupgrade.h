// NUpgrade: the windows of the layout "Upgrade", the manifest, the end of an update and the installation.
//
// An update object owns itself (NUpgradeDownloader makes it): it deletes itself, later on the loop, once release()
// has run the end of the update (the install question when an image arrived, the installation, the relaunch).
// Main thread only.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QProgressBar;
class QLineEdit;
class QTextBrowser;
class QWidget;

namespace Ui {
class Upgrade;
}

namespace platform {
class UserDefaults;
}

namespace upgrade {

// What an update needs of the application. The defaults and the bus must outlive every update object.
struct UpgradeSetting {
  platform::UserDefaults* defaults = nullptr;   // "updateBase", "downloadBase", "updateKey", "ZRUdate"
  QString application_folder;                   // the folder the package replaces
  std::function<void(const QString&)> restart;  // relaunch from this application path (after the installation)
  QDBusConnection session_bus = QDBusConnection::sessionBus();  // the file manager's
};

class NUpgrade : public QObject {
  Q_OBJECT

 public:
  explicit NUpgrade(UpgradeSetting setting);
  ~NUpgrade() override;
  NUpgrade(const NUpgrade&) = delete;
  NUpgrade& operator=(const NUpgrade&) = delete;

  // gUpgrade: the update object made last, null once it is gone.
  static NUpgrade* current();

  // Whether "ZRUdate" is absent or at least six days old.
  static bool TimeToCheck(const platform::UserDefaults& defaults);

  // Installs the package at `image` over the application folder (its path goes into `application_path`).
  bool AutoInstall(const QString& image, QString& application_path);
  // The news file into the details window, as HTML that loads nothing from outside.
  void ShowWhatIsNew();
  // Shows the details window with the running and the new version.
  void ShowDetails();
  // Reads the manifest: whether it offers a newer version with a usable file name.
  bool NewVerAvaible();
  // The install question's buttons: the one tagged kInstallNow (upgrade_tags.h) installs now, any other installs later.
  void Install(QObject* sender);
  // The details window's Cancel: closes it as its close button does.
  void Cancel();

  // The windows, for the code that drives them.
  QWidget* details_window() const { return iWindow; }
  QWidget* download_window() const { return iDownWindow; }
  QWidget* check_window() const { return iCheckWindow; }
  QWidget* install_window() const { return iInstallWindow; }
  // The downloaded package's path once it has arrived.
  QString download_dest() const { return iDownloadDest; }

 protected:
  // Ends the update: removes a failed image, asks about installing an arrived one, removes the temporary files,
  // closes the windows, relaunches after an installation and deletes the object later. Runs once.
  void release();
  // Puts the window in the screen's middle above the others and brings it to the front.
  static void bring_to_front(QWidget* window);
  // The public key packages are checked with: the setting "updateKey", else the built-in key when it is empty.
  QByteArray update_key() const;
  // The localized text of the key, as a format with the application name when it holds "%1".
  QString text_with_name(const char* key) const;
  bool eventFilter(QObject* watched, QEvent* event) override;
  // The details or the download window was closed by its user (not hidden by the update itself).
  virtual void windowWillClose(QWidget* window) = 0;

  UpgradeSetting setting_;
  std::unique_ptr<Ui::Upgrade> ui_;
  std::unique_ptr<QWidget> layout_;
  QWidget* iWindow = nullptr;
  QWidget* iDownWindow = nullptr;
  QWidget* iCheckWindow = nullptr;
  QWidget* iInstallWindow = nullptr;
  QWidget* iFinalWindow = nullptr;
  QWidget* iView = nullptr;
  QLineEdit* iMyVer = nullptr;
  QTextBrowser* iNew = nullptr;
  QLineEdit* iNewVer = nullptr;
  QProgressBar* iProgress = nullptr;
  QProgressBar* iFinalProgress = nullptr;
  QProgressBar* iCheckProgress = nullptr;
  QString iFileName;
  QString iVersion;
  QString iDownloadDest;  // the image's name in its folder, taken only once it arrived whole
  QString iPartialDest;   // the image while it arrives, under a temporary name in the same folder
  std::optional<QString> iNewsRef;
  std::optional<QString> iInfoRef;
  bool iError = false;
  bool iDone = false;
  bool iZRLPDownloadStarted = false;
  int iDownloadStep = 0;
  QString iAppName;

 private:
  void awakeFromNib();
  // Ends the install question once: installs now, or shows the package and keeps it.
  void answer_install(bool now);
  void finish(bool answered_install_now);
  bool released_ = false;
};

}  // namespace upgrade
