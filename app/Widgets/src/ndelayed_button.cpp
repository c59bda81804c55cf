// Press-and-hold: idle, held (timer running), fired, or cancelled by dragging out.
#include "app/Widgets/ndelayed_button.h"

#include <QMetaMethod>
#include <QMouseEvent>

namespace app {

NDelayedButton::NDelayedButton(QWidget* parent) : QPushButton(parent) {
  hold_.setSingleShot(true);
  hold_.setInterval(kHoldMilliseconds);
  connect(&hold_, &QTimer::timeout, this, &NDelayedButton::FireDelayedAction);
}

void NDelayedButton::FireDelayedAction() {
  if (isSignalConnected(QMetaMethod::fromSignal(&NDelayedButton::DelayedAction))) {
    Q_EMIT DelayedAction(this);
    setDown(false);
  }
  // The coming release reads this and emits no clicked, so one hold does not count as both a hold
  // and a click.
  iActionDone = true;
}

void NDelayedButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    return QPushButton::mousePressEvent(event);
  }
  // A left press does not reach QPushButton, so the down state and the clicked signal are handled
  // by this class alone.
  iActionDone = false;
  hold_.start();
  setDown(true);
}

// Moving back in does not start the hold again.
void NDelayedButton::mouseMoveEvent(QMouseEvent* event) {
  if (rect().contains(event->position().toPoint())) {
    setDown(true);
    return;
  }
  // Dragging out ends the hold without setting iActionDone, so coming back in and releasing there
  // is still an ordinary click.
  setDown(false);
  hold_.stop();
}

void NDelayedButton::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    return QPushButton::mouseReleaseEvent(event);
  }
  setDown(false);
  hold_.stop();
  // A click needs both: the hold has not fired, and the pointer is over the button.
  if (!iActionDone && rect().contains(event->position().toPoint())) {
    Q_EMIT clicked(false);
  }
}

}  // namespace app
