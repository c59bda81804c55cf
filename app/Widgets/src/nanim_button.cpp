// Call-slot buttons and their blink.
#include "app/Widgets/nanim_button.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include "app/Widgets/named_image.h"

namespace app {

NAnimButton::NAnimButton(QWidget* parent) : QWidget(parent) {}

void NAnimButton::awakeFromNib() {
  if (!iDelegate) {
    return;
  }
  if (const QString name = iDelegate->GetImageForLineButton(this); !name.isEmpty()) {
    SetImage(name);
  }
}

void NAnimButton::SetImage(const QString& name) {
  // A repeated name costs no look-up or repaint, so pictures changed under the same name are not
  // picked up here.
  if (name == iImageName) {
    return;
  }
  iImageName = name;
  iImage = NamedImage(name);
  iAlternateImage = NamedImage(name + QStringLiteral("_x"));
  // Not each picture has an "_x" partner; the normal one then serves for both.
  if (iAlternateImage.isNull()) {
    iAlternateImage = iImage;
  }
  update();
}

void NAnimButton::Press() {
  if (!iPressed) {
    iPressed = true;
    update();
  }
}

void NAnimButton::Unpress() {
  if (iPressed) {
    iPressed = false;
    update();
  }
}

// The extra height is the strip above the picture, which paintEvent leaves empty by drawing
// kHitMargin lower. It belongs to rect(), so clicks there count too.
QSize NAnimButton::sizeHint() const { return iImage.size() + QSize(0, kHitMargin); }

void NAnimButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawPixmap(0, kHitMargin, ShownImage());
}

void NAnimButton::mousePressEvent(QMouseEvent* event) { iDown = rect().contains(event->position().toPoint()); }

void NAnimButton::mouseReleaseEvent(QMouseEvent* event) {
  if (!iDown || !rect().contains(event->position().toPoint())) {
    return;
  }
  iDown = false;
  // A delegate that returns true has dealt with the click, and the button's look is left alone;
  // without a delegate, or on false, it blinks.
  if (iDelegate && iDelegate->AnimButtonPressed(this)) {
    return;
  }
  Blink();
}

// Pending steps die with the button: the timers' context is the button.
void NAnimButton::Blink() {
  // A button already held down is released by the click instead of blinking.
  if (iPressed) {
    Unpress();
    return;
  }
  Press();
  // Down from 0 to 100 ms, up to 200, down to 300, then up for good. The three timers start
  // together, so their delays count from the click.
  QTimer::singleShot(100, this, &NAnimButton::Unpress);
  QTimer::singleShot(200, this, &NAnimButton::Press);
  QTimer::singleShot(300, this, &NAnimButton::Unpress);
}

}  // namespace app
