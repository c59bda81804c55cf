// The in-program preview of a transferred file.
#include "contacts/SMS/sms_preview.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>

namespace contacts {

// Shows a file in a tool window, as a picture when it can be decoded within the size limit and
// otherwise as the start of its text; a second call while it is visible hides it.
QString NQLItem::previewItemTitle() const { return QFileInfo(pPath).fileName(); }

SmsPreview::SmsPreview(QWidget* parent)
    : QStackedWidget(parent), image_(new QLabel(this)), text_(new QPlainTextEdit(this)) {
  setWindowFlag(Qt::Tool);
  image_->setAlignment(Qt::AlignCenter);
  text_->setReadOnly(true);
  addWidget(image_);
  addWidget(text_);
  resize(480, 360);
}

void SmsPreview::Preview(const QString& path) {
  item_ = NQLItem{path};
  if (isVisible()) {
    hide();
    return;
  }
  load();
  setWindowTitle(item_.previewItemTitle());
  show();
  raise();
  activateWindow();
}

void SmsPreview::load() {
  QImageReader reader(item_.pPath);
  reader.setDecideFormatFromContent(true);
  const QSize size = reader.size();
  // The size is asked for before decoding, at four bytes a pixel: 1000 by 500 needs 2,000,000. The
  // qint64 keeps the product from overflowing an int.
  if (reader.canRead() && size.isValid() && qint64{size.width()} * size.height() * 4 <= kImageBytes) {
    const QImage image = reader.read();
    if (!image.isNull()) {
      image_->setPixmap(QPixmap::fromImage(image));
      setCurrentWidget(image_);
      return;
    }
  }
  QFile file(item_.pPath);
  // A file that cannot be opened shows as empty text.
  const QByteArray head = file.open(QIODevice::ReadOnly) ? file.read(kTextBytes) : QByteArray();
  text_->setPlainText(QString::fromUtf8(head));
  setCurrentWidget(text_);
}

}  // namespace contacts
