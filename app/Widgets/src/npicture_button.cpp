// Picture buttons of the skinned windows.
#include "app/Widgets/npicture_button.h"

#include <QPainter>

namespace app {

NPictureButton::NPictureButton(QWidget* parent) : QAbstractButton(parent) { setFocusPolicy(Qt::NoFocus); }

void NPictureButton::setImage(const QPixmap& image) {
  // Equal keys mean the same pixmap, so setting it again neither repaints nor emits imageChanged.
  // Two null pixmaps also compare equal.
  if (image.cacheKey() == image_.cacheKey()) {
    return;
  }
  image_ = image;
  update();
  Q_EMIT imageChanged();
}

void NPictureButton::setAlternateImage(const QPixmap& image) {
  alternate_ = image;
  update();
}

QSize NPictureButton::sizeHint() const { return image_.isNull() ? QSize(14, 14) : image_.size(); }

void NPictureButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Without an alternate picture a pressed button keeps its normal one; either is stretched to the
  // button's rectangle.
  const QPixmap& shown = isDown() && !alternate_.isNull() ? alternate_ : image_;
  painter.drawPixmap(rect(), shown);
}

}  // namespace app
