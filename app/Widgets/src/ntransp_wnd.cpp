// The skinned window: its key routing, its hover buttons and its moving.
#include "app/Widgets/ntransp_wnd.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QWindow>
#include <algorithm>

#include "app/Widgets/named_image.h"
#include "app/Widgets/npicture_button.h"
#include "app/Widgets/view_tag.h"

namespace app {
namespace {

constexpr int kMinimiseButtonTag = 98;
constexpr int kCloseButtonTag = 99;
constexpr int kDialFieldTag = 102;

bool is_dial_character(char16_t c) { return (c >= u'0' && c <= u'9') || c == u'*' || c == u'#'; }

// The event's first character; with Alt held the X server may give no text, so the key names it.
char16_t first_character(const QKeyEvent* event) {
  const QString text = event->text();
  if (!text.isEmpty()) {
    return text.front().unicode();
  }
  const int key = event->key();
  if (key >= Qt::Key_A && key <= Qt::Key_Z && !(event->modifiers() & Qt::ShiftModifier)) {
    return static_cast<char16_t>(key - Qt::Key_A + u'a');
  }
  return key > 0 && key < 0x7F ? static_cast<char16_t>(key) : 0;
}

bool on_wayland() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

}  // namespace

NTranspWnd::NTranspWnd(QWidget* parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint) {
  setAttribute(Qt::WA_TranslucentBackground);
  setMouseTracking(true);
  // Keys reach the window before the focused widget: Qt would hand every digit to the dial field first.
  create();
  windowHandle()->installEventFilter(this);
}

NTranspWnd::~NTranspWnd() {
  if (windowHandle()) {
    windowHandle()->removeEventFilter(this);
  }
  RemoveBtnsData();
}

void NTranspWnd::SetDefaultLevel() { windowHandle()->setFlags(windowHandle()->flags() & ~Qt::WindowStaysOnTopHint); }

void NTranspWnd::paste() {
  if (delegate_) {
    delegate_->PasteOnWindow(this);
  }
}

bool NTranspWnd::keyDown(QKeyEvent* event) {
  if (!delegate_) {
    return false;
  }
  // The paste command, also while the dial field has the focus: its own paste would bypass the dial line.
  if (event->matches(QKeySequence::Paste)) {
    paste();
    return true;
  }
  if (event->modifiers() & Qt::ControlModifier) {
    return false;
  }
  if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
    delegate_->FuncKeyPressed(event->key() == Qt::Key_Up ? kUpArrowFunctionKey : kDownArrowFunctionKey);
    return true;
  }
  char16_t c = first_character(event);
  const bool option = event->modifiers() & Qt::AltModifier;
  // A modifier key alone has no character and is the platform's.
  if (c == 0 || !((c >= u'!' && c <= u'}') || option)) {
    return false;
  }
  if (delegate_->InAB()) {
    delegate_->KeyPressed(c, event);
    return true;
  }
  if (is_dial_character(c)) {
    // A refused digit is consumed; an accepted one goes on to the dial field.
    return iReportKeyEvents && !delegate_->KeyPressed(c, event);
  }
  if (option && c == u'l') {
    c = u'@';
  }
  delegate_->KeyPressed(c, event);
  return true;
}

bool NTranspWnd::eventFilter(QObject* watched, QEvent* event) {
  if (watched == windowHandle() && event->type() == QEvent::KeyPress) {
    return keyDown(static_cast<QKeyEvent*>(event));
  }
  for (const HoverButton* data : {&iCloseBtnData, &iMinBtnData}) {
    if (data->button && watched == data->button) {
      if (event->type() == QEvent::Enter) {
        data->button->setImage(NamedImage(data->over));
      } else if (event->type() == QEvent::Leave) {
        data->button->setImage(NamedImage(data->off));
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

void NTranspWnd::SetUpHoverButton(HoverButton& data, int tag, const char* stem) {
  auto* button = qobject_cast<NPictureButton*>(viewWithTag(this, tag));
  if (!button) {
    return;
  }
  const QString name = QString::fromLatin1(stem);
  data = {button, name + QStringLiteral("_off"), name + QStringLiteral("_over"), name + QStringLiteral("_on")};
  button->installEventFilter(this);
  button->setImage(NamedImage(data.off));
  button->setAlternateImage(NamedImage(data.on));
}

void NTranspWnd::RemoveBtnsData() {
  for (HoverButton* data : {&iCloseBtnData, &iMinBtnData}) {
    if (data->button) {
      data->button->removeEventFilter(this);
      data->button->setImage(NamedImage(data->off));
    }
    *data = {};
  }
}

void NTranspWnd::makeKeyAndOrderFront() {
  RemoveBtnsData();
  SetUpHoverButton(iMinBtnData, kMinimiseButtonTag, "min");
  SetUpHoverButton(iCloseBtnData, kCloseButtonTag, "close");
  show();
  raise();
  activateWindow();
}

void NTranspWnd::closeEvent(QCloseEvent* event) {
  RemoveBtnsData();
  event->accept();
}

void NTranspWnd::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    return QWidget::mousePressEvent(event);
  }
  if (QWidget* field = viewWithTag(this, kDialFieldTag);
      field && field->metaObject()->indexOfMethod("EndEdit()") >= 0) {
    QMetaObject::invokeMethod(field, "EndEdit");
  }
  if (on_wayland()) {
    // The compositor moves the window and keeps it on screen.
    windowHandle()->startSystemMove();
    return;
  }
  iInitialLocation = event->globalPosition().toPoint() - pos();
  moving_ = true;
}

void NTranspWnd::mouseMoveEvent(QMouseEvent* event) {
  if (!moving_) {
    return QWidget::mouseMoveEvent(event);
  }
  QPoint origin = event->globalPosition().toPoint() - iInitialLocation;
  const int top = screen()->availableGeometry().top();
  origin.setY(std::max(origin.y(), top));
  move(origin);
}

void NTranspWnd::mouseReleaseEvent(QMouseEvent* event) {
  moving_ = false;
  if (delegate_ && iStatusRect.contains(event->position().toPoint())) {
    delegate_->StatusUpClicked();
  }
  QWidget::mouseReleaseEvent(event);
}

}  // namespace app
