// The news view: a text browser that loads nothing a page names (no images, style sheets or other pages), so the
// news cannot reach a local file or the network.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QTextBrowser>
#include <QTextDocument>

class NewsBrowser : public QTextBrowser {
  Q_OBJECT

 public:
  using QTextBrowser::QTextBrowser;
  // Never null: the document loads a local file itself for a resource its browser gave no value for, and the image
  // handler a picture by its name for an image that is null.
  QVariant loadResource(int type, const QUrl& /*name*/) override {
    if (type != QTextDocument::ImageResource) return QByteArray();
    QImage blank(1, 1, QImage::Format_ARGB32);
    blank.fill(Qt::transparent);
    return blank;
  }
};
