// Fitting a picture into a box, as the address-book pictures are drawn. Pure geometry: any thread.
#pragma once

#include <QSizeF>

namespace app {

// The image size fitted into the box, keeping its proportions; without `can_enlarge` the box is first cut down to
// the image. An image or box of height 0 gives the empty size 0 by 0.
QSizeF ScaleImageProportionally(QSizeF image, QSizeF box, bool can_enlarge);

}  // namespace app
