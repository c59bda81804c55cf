// One transfer of the downloader: the request, the response's status and length, the bytes and where they go.
#include <QDir>
#include <QFileInfo>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProgressBar>
#include <QSaveFile>
#include <cstdio>

#include "app/Upgrade/nupgrade_downloader.h"
#include "app/Upgrade/package_install.h"

namespace upgrade {
namespace {

constexpr int kTransferTimeoutMs = 60000;
// The manifest, the news and the signature are small; a server sending more than this is not believed.
constexpr qsizetype kMaxSmallBody = qsizetype{4} * 1024 * 1024;

bool save(const QString& path, const QByteArray& bytes) {
  QSaveFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

}  // namespace

bool NUpgradeDownloader::DownloadURL() {
  if (!iNSUrl.isValid() || iNSUrl.isEmpty()) return false;
  if (iConnection) {
    iConnection->disconnect(this);
    iConnection->abort();
    iConnection->deleteLater();
  }
  iBytesGet = 0;
  iTotalSize = -1.0;
  iErrorReported = false;
  QNetworkRequest request(iNSUrl);
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
  // Redirects are followed, but never from https to http.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  request.setTransferTimeout(kTransferTimeoutMs);
  iConnection = network_.get(request);
  if (!iConnection) return false;
  connect(iConnection, &QNetworkReply::metaDataChanged, this, &NUpgradeDownloader::didReceiveResponse);
  connect(iConnection, &QNetworkReply::readyRead, this, &NUpgradeDownloader::didReceiveData);
  connect(iConnection, &QNetworkReply::finished, this, &NUpgradeDownloader::connectionDidFinishLoading);
  return true;
}

void NUpgradeDownloader::didReceiveResponse() {
  const QVariant status = iConnection->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // A redirect's own response is not the step's.
  if (iConnection->attribute(QNetworkRequest::RedirectionTargetAttribute).isValid()) return;
  iData.clear();
  if (iDownloadStep == 3) image_file_->resize(0);
  iDone = false;
  iBytesGet = 0;
  const QVariant length = iConnection->header(QNetworkRequest::ContentLengthHeader);
  iTotalSize = length.isValid() ? length.toDouble() : -1.0;
  if (!length.isValid() || (status.isValid() && status.toInt() >= 400)) {
    if (status.isValid())
      qWarning("%s (%s)", qPrintable(iConnection->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString()),
               qPrintable(iConnection->url().toString()));
    iErrorReported = iError = iDone = true;
  }
  if (iTotalSize > 0) {
    iProgress->setRange(0, 0);
    iProgress->show();
  }
}

void NUpgradeDownloader::didReceiveData() {
  const QByteArray bytes = iConnection->readAll();
  iBytesGet += static_cast<double>(bytes.size());
  if (iDownloadStep == 3) {
    if (image_file_->write(bytes) != bytes.size()) iError = true;
    if (iTotalSize > 0) {
      iProgress->setRange(0, 100);
      iProgress->setValue(static_cast<int>(iBytesGet / iTotalSize * 100));
    }
    return;
  }
  if (iData.size() + bytes.size() > kMaxSmallBody) {
    iError = true;
    return;
  }
  iData.append(bytes);
}

void NUpgradeDownloader::connectionDidFinishLoading() {
  QNetworkReply* reply = iConnection;
  if (reply == nullptr) return;
  if (reply->bytesAvailable() > 0) didReceiveData();
  reply->disconnect(this);
  reply->deleteLater();
  iConnection = nullptr;
  if (reply->error() != QNetworkReply::NoError && !iErrorReported) {
    qWarning("%s (%s)", qPrintable(reply->errorString()), qPrintable(iNSUrl.toString()));
    iErrorReported = true;
    iError = true;
  }
  iDone = true;
  if (!iError && !write_destination()) iError = true;
  AnalizeDownloadedFiles();
}

bool NUpgradeDownloader::write_destination() {
  switch (iDownloadStep) {
    case 1:
      return iInfoRef && !iData.isEmpty() && save(*iInfoRef, iData);
    case 2:
      return iNewsRef && !iData.isEmpty() && save(*iNewsRef, iData);
    case 3:
      // Only a whole image counts: as many bytes as the response announced.
      return image_file_->flush() && iBytesGet > 0 && iBytesGet == iTotalSize;
    case 4: {
      image_file_->close();
      // The image and its signature take their names only once the signature checks out, so that an image that
      // could never be installed replaces no file of the user's.
      if (iData.isEmpty() || !FileSignatureIsValid(iPartialDest, iData, update_key())) return false;
      if (!save(iDownloadDest + QStringLiteral(".sig"), iData)) return false;
      if (std::rename(QFile::encodeName(iPartialDest).constData(), QFile::encodeName(iDownloadDest).constData()) != 0) {
        QFile::remove(iDownloadDest + QStringLiteral(".sig"));
        return false;
      }
      iPartialDest.clear();
      return true;
    }
    default:
      return false;
  }
}

}  // namespace upgrade
