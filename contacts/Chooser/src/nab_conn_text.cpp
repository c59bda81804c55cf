// A chooser number's cursor and mouse handling.
#include "contacts/Chooser/nab_conn_text.h"

#include <QMouseEvent>

namespace contacts {

// Shows one number as a white label and reports the mouse to its delegate, passing itself so that
// one delegate can tell several numbers apart. A click is reported on the press, not on the
// release, while entering and leaving are reported after QLabel has handled them.
NABConnText::NABConnText(const QString& number, NABConnTextDelegate& delegate, QWidget* parent)
    : QLabel(parent), delegate_(delegate) {
  setTextFormat(Qt::PlainText);
  setText(number);
  setCursor(Qt::PointingHandCursor);
  QPalette colours = palette();
  colours.setColor(QPalette::WindowText, Qt::white);
  setPalette(colours);
}

// The click is the delegate's alone.
void NABConnText::mousePressEvent(QMouseEvent* event) {
  event->accept();
  delegate_.NumberClicked(*this);
}

void NABConnText::enterEvent(QEnterEvent* event) {
  QLabel::enterEvent(event);
  delegate_.NumberEntered(*this);
}

void NABConnText::leaveEvent(QEvent* event) {
  QLabel::leaveEvent(event);
  delegate_.NumberLeft(*this);
}

}  // namespace contacts
