// CaretBlinkLimit: a flash time of 0 stops the blink timer of every text field and leaves their caret shown.
#include "app/Widgets/caret_blink_limit.h"

#include <QApplication>
#include <QEvent>

namespace app {

CaretBlinkLimit::CaretBlinkLimit(std::chrono::milliseconds span, QObject* parent)
    : QObject(parent), flash_time_(QApplication::cursorFlashTime()) {
  rest_.setSingleShot(true);
  // The timer is still stopped here; each later start() takes this span.
  rest_.setInterval(span);
  connect(&rest_, &QTimer::timeout, this, &CaretBlinkLimit::Rest);
  QApplication::instance()->installEventFilter(this);
  rest_.start();
}

CaretBlinkLimit::~CaretBlinkLimit() {
  // The flash time is put back only while Rest holds it at 0; at other times there is nothing of
  // this object's to undo.
  if (resting_) QApplication::setCursorFlashTime(flash_time_);
}

bool CaretBlinkLimit::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::FocusIn:
      Blink();
      break;
    default:
      break;
  }
  // The filter only watches: the event goes on to its receiver.
  return QObject::eventFilter(watched, event);
}

void CaretBlinkLimit::Blink() {
  // Starting a running timer begins its span again, so the caret rests only after a whole span
  // without a key, click or focus change.
  rest_.start();
  if (!resting_) return;
  resting_ = false;
  QApplication::setCursorFlashTime(flash_time_);
}

void CaretBlinkLimit::Rest() {
  resting_ = true;
  QApplication::setCursorFlashTime(0);
}

}  // namespace app
