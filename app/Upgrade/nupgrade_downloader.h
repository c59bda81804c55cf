// NUpgradeDownloader: the transfers of an update and the order of its steps: the manifest (1), the news (2), the
// image (3) and its signature (4), each over HTTP(S) with a 60 s transfer time-out and nothing cached; one transfer
// at a time.
//
// Ownership: a downloader owns itself (see NUpgrade); the check operations make one and hand it nothing back.
// Main thread only.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QFileDialog>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QUrl>
#include <memory>

#include "app/Upgrade/nupgrade.h"

namespace upgrade {

class NUpgradeDownloader : public NUpgrade {
  Q_OBJECT

 public:
  // The automatic check: nothing when "updateBase" is empty or the last check is under six days old.
  static void CheckForUpgrade(const UpgradeSetting& setting);
  // The check on demand, with the checking window shown while it runs.
  static void CheckForUpgradeWithProgress(const UpgradeSetting& setting);

  ~NUpgradeDownloader() override;

  // The steps; each is true when its transfer started.
  bool DownloadUpdateInfo();
  bool DownloadUpdateNews();
  bool DownloadZRLPAt(const QString& folder);
  // The details window's Download button: into the download folder when it takes a file, else into a folder the
  // user chooses.
  void Download();
  // The download window's Cancel: stops the transfer and ends the update without installing.
  void Abort();
  // The folder dialog of a download folder that takes no file; null when none is open.
  QFileDialog* folder_dialog() const { return folder_dialog_; }

 private:
  explicit NUpgradeDownloader(UpgradeSetting setting);
  bool StartDownload(int step, const QString& address);
  bool DownloadURL();
  void AnalizeDownloadedFiles();
  void windowWillClose(QWidget* window) override;
  void show_download_window();
  void open_folder_dialog();
  bool start_signature();
  void image_failed();
  // Connection callbacks.
  void didReceiveResponse();
  void didReceiveData();
  void connectionDidFinishLoading();
  bool write_destination();

  QNetworkAccessManager network_;
  QUrl iNSUrl;
  QPointer<QNetworkReply> iConnection;
  QByteArray iData;
  std::unique_ptr<QFile> image_file_;
  QByteArray signature_;
  QPointer<QFileDialog> folder_dialog_;
  bool iErrorReported = false;
  double iBytesGet = 0;
  double iTotalSize = 0;
};

}  // namespace upgrade
