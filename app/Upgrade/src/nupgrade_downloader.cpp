// NUpgradeDownloader: starting a check, the order of the steps and the choice of the image's folder.
#include "app/Upgrade/nupgrade_downloader.h"

#include <stdlib.h>
#include <unistd.h>

#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QNetworkReply>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>

#include "app/Support/app_help.h"
#include "app/Widgets/view_tag.h"
#include "common/unique_fd.h"
#include "engine/media/settings/setting_keys.h"
#include "platform/user_defaults.h"
#include "ui_Upgrade.h"
#include "upgrade_texts.h"

namespace upgrade {
namespace {

// The pause between hiding the download window and release(), which then puts up the install
// question.
constexpr int kReleaseAfterImageMs = 100;

// Whether a file can be made in the folder: one byte written under a unique name, then that same file removed.
bool folder_takes_files(const QString& folder) {
  if (!QFileInfo(folder).isDir()) return false;
  // mkstemp replaces the X characters in this buffer, so the later unlink() gets the name that was
  // really made.
  QByteArray name = QFile::encodeName(folder + QStringLiteral("/.Tvx_probeXXXXXX"));
  const tvx::UniqueFd probe(mkstemp(name.data()));
  if (!probe.valid()) return false;
  // Writing a byte also catches a full disk, where an empty file may still be created.
  const bool written = write(probe.get(), "1", 1) == 1;
  unlink(name.constData());
  return written;
}

// An alert that deletes itself; modal to `over` when given, to the application otherwise.
QMessageBox* alert(const QString& message, QWidget* over, const char* name) {
  auto* box = new QMessageBox(QMessageBox::Warning, QString(), message, QMessageBox::Ok, over);
  box->setObjectName(QLatin1String(name));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(over != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
  // show() returns at once, so the caller can still connect to the box before the user answers it.
  box->show();
  return box;
}

}  // namespace

NUpgradeDownloader::NUpgradeDownloader(UpgradeSetting setting) : NUpgrade(std::move(setting)) {
  connect(ui_->downloadButton, &QPushButton::clicked, this, &NUpgradeDownloader::Download);
  connect(ui_->abortButton, &QPushButton::clicked, this, &NUpgradeDownloader::Abort);
}

NUpgradeDownloader::~NUpgradeDownloader() {
  // Disconnecting comes first: abort() can emit the reply's signals right away, and they would
  // call into an object that is being destroyed.
  if (iConnection) {
    iConnection->disconnect(this);
    iConnection->abort();
    iConnection->deleteLater();
  }
}

void NUpgradeDownloader::CheckForUpgrade(const UpgradeSetting& setting) {
  if (setting.defaults->string(setting::kUpdateBase).isEmpty() || !NUpgrade::TimeToCheck(*setting.defaults)) return;
  auto* downloader = new NUpgradeDownloader(setting);
  // When no transfer starts, no callback will come to end the update, so release() is called here;
  // it leads to deleteLater().
  if (!downloader->DownloadUpdateInfo()) downloader->release();
}

void NUpgradeDownloader::CheckForUpgradeWithProgress(const UpgradeSetting& setting) {
  auto* downloader = new NUpgradeDownloader(setting);
  // The visible window also marks this as a check on demand: AnalizeDownloadedFiles() reports "no
  // new version" only while it is shown or minimized, so the automatic check stays silent.
  bring_to_front(downloader->iCheckWindow);
  app::StartProgress(downloader->iCheckProgress);
  if (!downloader->DownloadUpdateInfo()) downloader->release();
}

bool NUpgradeDownloader::DownloadUpdateInfo() {
  const QString base = setting_.defaults->string(setting::kUpdateBase);
  if (base.isEmpty()) return false;
  iInfoRef = app::MakeTempFileRef();
  if (!iInfoRef) return false;
  // The base is joined as it stands, so the setting has to end with a slash.
  return StartDownload(1, base + QStringLiteral("update/currver.mf"));
}

bool NUpgradeDownloader::DownloadUpdateNews() {
  // finish() removes this file and the manifest's at the end, whatever the outcome.
  iNewsRef = app::MakeTempFileRef();
  if (!iNewsRef) return false;
  return StartDownload(2, setting_.defaults->string(setting::kUpdateBase) + QStringLiteral("update/") +
                              platform::TextFor(UpgradeTexts(), "Language") + QStringLiteral(".html"));
}

bool NUpgradeDownloader::DownloadZRLPAt(const QString& folder) {
  const QString base = setting_.defaults->string(setting::kDownloadBase);
  if (base.isEmpty() || folder.isEmpty()) return false;
  // The name has passed IsPlainFileName() before the details window offers the download, so it
  // cannot lead out of the folder.
  iDownloadDest = QDir(folder).filePath(iFileName);
  // Written under a hidden temporary name beside it, so that a file of the user's with that name stays untouched
  // until the image has arrived whole.
  QByteArray partial = QFile::encodeName(QDir(folder).filePath(QStringLiteral(".%1.partXXXXXX").arg(iFileName)));
  const int descriptor = mkstemp(partial.data());
  if (descriptor < 0) return false;
  // Read back after mkstemp, which has put the real name into the buffer: "a.tar.xz" may become
  // ".a.tar.xz.partQ7x2Lm".
  iPartialDest = QFile::decodeName(partial);
  image_file_ = std::make_unique<QFile>();
  // The file object closes the descriptor itself once it is open; after a failed open it does not
  // own it, so it is closed by hand.
  if (!image_file_->open(descriptor, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
    ::close(descriptor);
    return false;
  }
  // From here on, closing the details window no longer ends the update, and release() either
  // removes the partial image or asks about installing.
  iZRLPDownloadStarted = true;
  return StartDownload(3, base + iFileName);
}

bool NUpgradeDownloader::start_signature() {
  return StartDownload(4, setting_.defaults->string(setting::kDownloadBase) + iFileName + QStringLiteral(".sig"));
}

bool NUpgradeDownloader::StartDownload(int step, const QString& address) {
  // The step number tells AnalizeDownloadedFiles() what has ended; the flags are cleared so that
  // the result of one transfer does not count for the next.
  iDownloadStep = step;
  iError = false;
  iDone = false;
  iNSUrl = QUrl(address);
  return DownloadURL();
}

void NUpgradeDownloader::AnalizeDownloadedFiles() {
  if (!iDone) return;
  switch (iDownloadStep) {
    case 1: {
      // A manifest that arrived stamps the date even if it offers nothing new; a failed transfer
      // leaves the old date, so the next automatic check tries again.
      if (!iError) setting_.defaults->set(setting::kZRUdate, QDateTime::currentDateTimeUtc());
      const bool newer = !iError && NewVerAvaible();
      // If the news transfer cannot start, the update ends through release() below without a
      // message, although a newer version exists.
      if (newer && DownloadUpdateNews()) return;
      if (!newer && !iError && (iCheckWindow->isVisible() || iCheckWindow->isMinimized())) {
        iCheckWindow->hide();
        alert(text_with_name("NoNewVersion"), nullptr, "NoNewVersion");
      }
      release();
      return;
    }
    case 2:
      // Failed news do not stop the update; the details window then opens without them.
      if (!iError) ShowWhatIsNew();
      ShowDetails();
      return;
    case 3:
      // The signature is asked for only after the image arrived without error; a request that
      // cannot start counts as a failed image.
      if (iError || !start_signature()) image_failed();
      return;
    case 4:
      if (iError) {
        image_failed();
        return;
      }
      iDownWindow->hide();
      QTimer::singleShot(kReleaseAfterImageMs, this, &NUpgradeDownloader::release);
      return;
    default:
      return;
  }
}

void NUpgradeDownloader::image_failed() {
  // Set here too because a transfer that could not start leaves it false, and release() would then
  // ask to install an image that is not there.
  iError = true;
  bring_to_front(iDownWindow);
  QMessageBox* box = alert(text_with_name("MsgFileCreErr1"), iDownWindow, "MsgFileCreErr1");
  // The update ends when the user dismisses the alert, so the download window beneath it stays
  // until then.
  connect(box, &QMessageBox::finished, this, &NUpgradeDownloader::release);
}

void NUpgradeDownloader::Download() {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  if (!folder_takes_files(folder)) {
    open_folder_dialog();
    return;
  }
  // Shown before the transfer starts, so that closing the window can reach Abort().
  show_download_window();
  if (!DownloadZRLPAt(folder)) image_failed();
}

void NUpgradeDownloader::open_folder_dialog() {
  auto* dialog = new QFileDialog(iWindow, iView->findChild<QLabel*>()->text());
  dialog->setObjectName(QStringLiteral("UpgradeFolder"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // Only a folder is chosen: the image's name is always the manifest's.
  dialog->setFileMode(QFileDialog::Directory);
  dialog->setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
  dialog->setLabelText(QFileDialog::Accept, platform::TextFor(UpgradeTexts(), "BtnDown"));
  dialog->setDirectory(QDir::homePath());
  dialog->setWindowModality(Qt::WindowModal);
  // A cancelled dialog does not emit this, so the details window stays open and the user can try
  // again.
  connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& folder) {
    show_download_window();
    if (!DownloadZRLPAt(folder)) image_failed();
  });
  // The guarded pointer turns null by itself when the dialog is deleted on closing.
  folder_dialog_ = dialog;
  dialog->open();
}

void NUpgradeDownloader::show_download_window() {
  // Hidden, not closed: closing the details window ends the update.
  iWindow->hide();
  bring_to_front(iDownWindow);
}

void NUpgradeDownloader::Abort() {
  if (iConnection) {
    // Without this the abort could run the callbacks and handle the cancelled step as one that had
    // ended.
    iConnection->disconnect(this);
    iConnection->abort();
    iConnection->deleteLater();
  }
  // Makes release() remove the partial image and skip the install question.
  iError = true;
  release();
}

void NUpgradeDownloader::windowWillClose(QWidget* window) {
  // Once the image download has started, the update's end is left to the download steps or to
  // Abort().
  if (window == iWindow && !iZRLPDownloadStarted) release();
  // Closing the download window while the image arrives is its Cancel.
  if (window == iDownWindow && iConnection) Abort();
}

}  // namespace upgrade
