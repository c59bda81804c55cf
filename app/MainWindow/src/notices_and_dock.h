// NoticesAndDock: the main window's desktop notices (notices.cpp), and its dock: the badge of missed calls and voice
// mail on the application's icon, and the tray icon with its menu (dock.cpp). It owns the notices layer, the tray
// icon, its menu and the dock state; a click on a notice or the tray shows the window again.
//
// Main thread only. Made and owned by the main window controller; the defaults it is given must outlive it.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace platform {
class DesktopNotifications;
class UserDefaults;
}  // namespace platform

namespace app {

class NoticesAndDock : public QObject {
 public:
  struct Services {
    // Contents/Resources/Pictures below it holds the notices' pictures.
    QString application_folder;
    QDBusConnection session_bus;
    platform::UserDefaults& defaults;
    // Shows the window (Unhide).
    std::function<void()> show_window;
  };
  // Bits of the dock state.
  static constexpr unsigned kMissedCalls = 1;
  static constexpr unsigned kVoiceMail = 2;

  explicit NoticesAndDock(Services services);
  ~NoticesAndDock() override;

  // The notices (notices.cpp).
  void SendEventToGrowl(const QString& name, const QString& title, const QString& description);
  void SendEventToGrowlWithImage(const QString& name, const QString& title, const QString& description,
                                 const QString& image);
  // The path of a picture of the application folder.
  QString PicturePath(const QString& picture) const;
  void QueryCapabilities();
  // Says where an unreadable settings document was kept, when one was met at the start.
  void TellOfSetAsideSettings();

  // The dock (dock.cpp).
  void SetUpTray();
  void AddDockState(unsigned bits);
  void RemoveDockState(unsigned bits);
  void ResetDockState() { dock_state_ = 0; }
  unsigned DockState() const { return dock_state_; }
  // The picture name of the badge of a dock state; empty for the plain icon.
  static QString DockBadgeName(unsigned state);
  // The tray icon's tooltip of a dock state: the application's name, then a line per badge bit.
  static QString DockToolTip(unsigned state);

 private:
  void post_notice(const QString& image_path, const QString& title, const QString& description, bool critical);
  void UpdateDockState();

  Services services_;
  std::unique_ptr<platform::DesktopNotifications> notices_;
  std::unique_ptr<QMenu> dock_menu_;
  std::unique_ptr<QSystemTrayIcon> tray_;
  unsigned dock_state_ = 0;
};

}  // namespace app
