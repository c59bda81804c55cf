// NoticesAndDock's dock: the badge of the dock state on the application's icon and in the tray icon's tooltip, and
// the tray icon with its menu.
#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>

#include "app/MainWindow/window_texts.h"
#include "app/Widgets/named_image.h"
#include "notices_and_dock.h"

namespace app {

// Turns the bits of the dock state into one picture for the application and the tray, and into
// tooltip lines. AddDockState and RemoveDockState change dock_state_ and then redraw from the
// whole of it, so the order in which different bits arrive does not matter. The window icon is
// kept up even where SetUpTray found no tray.
QString NoticesAndDock::DockBadgeName(unsigned state) {
  switch (state & (kMissedCalls | kVoiceMail)) {
    case kMissedCalls:
      return QStringLiteral("tvx_mc");
    case kVoiceMail:
      return QStringLiteral("tvx_vm");
    case kMissedCalls | kVoiceMail:
      return QStringLiteral("tvx_mc_vm");
    default:
      return {};
  }
}

void NoticesAndDock::AddDockState(unsigned bits) {
  dock_state_ |= bits;
  UpdateDockState();
}

void NoticesAndDock::RemoveDockState(unsigned bits) {
  dock_state_ &= ~bits;
  UpdateDockState();
}

void NoticesAndDock::UpdateDockState() {
  const QString badge = DockBadgeName(dock_state_);
  // A state made of other bits alone has no badge; the icon and the tooltip then stay as they
  // were.
  if (dock_state_ != 0 && badge.isEmpty()) {
    qWarning("Dock icon wrong state");
    return;
  }
  const QPixmap picture = badge.isEmpty() ? QPixmap() : NamedImage(badge);
  if (!badge.isEmpty() && picture.isNull()) return;
  const QIcon icon = badge.isEmpty() ? QIcon() : QIcon(picture);
  // A null icon takes the badge away here, while the tray falls back to the plain window2 picture
  // so that it still has something to show.
  QApplication::setWindowIcon(icon);
  if (tray_ == nullptr) return;
  tray_->setIcon(icon.isNull() ? QIcon(NamedImage(QStringLiteral("window2"))) : icon);
  tray_->setToolTip(DockToolTip(dock_state_));
}

QString NoticesAndDock::DockToolTip(unsigned state) {
  QStringList lines{platform::TextFor(WindowTexts(), "Tavrinolex")};
  if ((state & kMissedCalls) != 0) lines.append(platform::TextFor(WindowTexts(), "DockMissedCalls"));
  if ((state & kVoiceMail) != 0) lines.append(platform::TextFor(WindowTexts(), "DockVoiceMail"));
  return lines.join(QLatin1Char('\n'));
}

void NoticesAndDock::SetUpTray() {
  dock_menu_ = std::make_unique<QMenu>();
  QAction* show = dock_menu_->addAction(platform::TextFor(WindowTexts(), "Tavrinolex"));
  connect(show, &QAction::triggered, this, [this] { services_.show_window(); });
  if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    qInfo("%s", qPrintable(platform::TextFor(WindowTexts(), "NoTrayHost")));
    return;
  }
  tray_ = std::make_unique<QSystemTrayIcon>(QIcon(NamedImage(QStringLiteral("window2"))));
  tray_->setToolTip(DockToolTip(dock_state_));
  // The tray icon does not take ownership of the menu, so dock_menu_ has to live as long as the
  // tray uses it.
  tray_->setContextMenu(dock_menu_.get());
  connect(tray_.get(), &QSystemTrayIcon::activated, this, [this] { services_.show_window(); });
  tray_->show();
}

}  // namespace app
