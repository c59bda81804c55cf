// The desktop's handler of one URL scheme, standing in while a test lives: the URLs opened through
// QDesktopServices::openUrl with that scheme are recorded instead of reaching a program.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

namespace platform_test {

class UrlCatcher : public QObject {
  Q_OBJECT

 public:
  explicit UrlCatcher(const QString& scheme);
  ~UrlCatcher() override;

  const QList<QUrl>& urls() const { return urls_; }

 public Q_SLOTS:
  void open(const QUrl& url) { urls_.append(url); }

 private:
  QString scheme_;
  QList<QUrl> urls_;
};

}  // namespace platform_test
