// The news view: a text browser that loads nothing a page names (no images, style sheets or other pages), so the
// news cannot reach a local file or the network.
#pragma once

#include <QTextBrowser>

class NewsBrowser : public QTextBrowser {
  Q_OBJECT

 public:
  using QTextBrowser::QTextBrowser;
  QVariant loadResource(int /*type*/, const QUrl& /*name*/) override { return {}; }
};
