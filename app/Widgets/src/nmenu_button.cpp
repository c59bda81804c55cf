// The menu buttons of the main window, the address book and the friends list.
#include "app/Widgets/nmenu_button.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QMouseEvent>

namespace app {
namespace {

QFont menu_font() {
  // The family is tested first because QFont would silently substitute another for a missing one.
  if (QFontDatabase::hasFamily(QStringLiteral("Euphemia UCAS"))) {
    return QFont(QStringLiteral("Euphemia UCAS"), 10, QFont::Bold);
  }
  return QFont(QStringLiteral("Arial"), 11, QFont::Bold);
}

}  // namespace

NMenuButton::NMenuButton(QWidget* parent) : QPushButton(parent) { setFocusPolicy(Qt::NoFocus); }

void NMenuButton::mousePressEvent(QMouseEvent* event) {
  if (!isEnabled() || !iDelegate) {
    return QPushButton::mousePressEvent(event);
  }
  // A click with Control held asks for the context menu instead. sendEvent delivers before it
  // returns, so the event can live on the stack.
  if (event->modifiers() & Qt::ControlModifier) {
    QContextMenuEvent context(QContextMenuEvent::Mouse, event->position().toPoint(), event->globalPosition().toPoint(),
                              event->modifiers());
    QCoreApplication::sendEvent(this, &context);
    return;
  }
  // The menu belongs to this function and is destroyed on return, after exec has finished with it.
  const std::unique_ptr<QMenu> menu = iDelegate->GetButtonMenuFor(this);
  if (!menu) {
    return QPushButton::mousePressEvent(event);
  }
  menu->setFont(menu_font());
  setDown(true);
  // exec blocks until the menu closes, which keeps the button drawn down meanwhile. The menu opens
  // 4 pixels below the button's lower edge.
  menu->exec(mapToGlobal(QPoint(1, height() + 4)));
  setDown(false);
}

}  // namespace app
