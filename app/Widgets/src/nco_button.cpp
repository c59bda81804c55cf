// Partner highlighting.
#include "app/Widgets/nco_button.h"

namespace app {

void NCoButton::mousePressEvent(QMouseEvent* event) {
  if (isEnabled() && iCoButton) {
    // setDown changes only the partner's look; its pressed and clicked signals are not emitted.
    iCoButton->setDown(true);
  }
  QPushButton::mousePressEvent(event);
}

void NCoButton::mouseReleaseEvent(QMouseEvent* event) {
  if (iCoButton) {
    iCoButton->setDown(false);
  }
  QPushButton::mouseReleaseEvent(event);
}

}  // namespace app
