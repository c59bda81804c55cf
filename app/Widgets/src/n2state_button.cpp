// Two-picture toggles whose state survives restarts.
#include "app/Widgets/n2state_button.h"

#include "platform/user_defaults.h"

namespace app {

N2StateButton::N2StateButton(platform::UserDefaults& defaults, QWidget* parent)
    : NPictureButton(parent), defaults_(defaults) {
  setCheckable(true);
}

void N2StateButton::SetPictures(const QPixmap& off, const QPixmap& on) {
  setImage(off);
  alternate_ = on;
  // A null iOffImage makes the next Revert take the picture then shown as the off one; the picture
  // of an earlier set would spoil its comparison.
  iOffImage = QPixmap();
}

void N2StateButton::setState(int state) {
  if (state != this->state()) {
    Revert();
  }
}

void N2StateButton::setPResName(const QString& key) {
  pResName_ = key;
  Q_EMIT pResNameChanged();
  // The key is already in place, so if the stored value differs, the toggle writes that value back
  // under it.
  if (!key.isEmpty()) {
    setState(defaults_.integer(key) != 0 ? 1 : 0);
  }
}

void N2StateButton::Revert() {
  if (iOffImage.isNull()) {
    iOffImage = image();
  }
  const QPixmap shown = alternate_;
  alternate_ = image();
  setImage(shown);
  // Copies of a pixmap share their cache key, so the button is checked exactly when the picture
  // now shown is not the remembered off one.
  setChecked(shown.cacheKey() != iOffImage.cacheKey());
  if (!pResName_.isEmpty()) {
    defaults_.set(pResName_, state());
  }
}

// A click toggles through Revert, which sets the checked state itself.
void N2StateButton::nextCheckState() { Revert(); }

}  // namespace app
