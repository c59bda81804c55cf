// Fitting a picture into a box, as the address-book pictures are drawn.
#include "app/Widgets/image_fitting.h"

namespace app {

QSizeF ScaleImageProportionally(QSizeF image, QSizeF box, bool can_enlarge) {
  if (!can_enlarge) {
    box = box.boundedTo(image);
  }
  // The proportions below divide by both heights.
  if (image.height() <= 0 || box.height() <= 0) {
    return QSizeF(0, 0);
  }
  const double ratio = image.width() / image.height();
  if (ratio > box.width() / box.height()) {
    return QSizeF(box.width(), box.width() / ratio);
  }
  return QSizeF(ratio * box.height(), box.height());
}

}  // namespace app
