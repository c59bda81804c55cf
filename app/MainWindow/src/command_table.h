// CommandTable: the command table of the main window's controls and menus (commands.cpp, call_commands.cpp), by the
// sender's "tag" as main_window_tags.h names them, and the main menu it builds (the skinned window's context menu).
// It owns the main menu; each command goes to the window's part that answers it.
//
// Main thread only. Made and owned by the main window controller, which it reaches as a friend; the window must
// outlive it.
#pragma once

#include <QObject>
#include <memory>

class QAction;
class QMenu;

namespace app {

class NMainWindow;

class CommandTable : public QObject {
 public:
  explicit CommandTable(NMainWindow& window);
  ~CommandTable() override;

  void Action(QObject* sender);
  // Enables and checks the menu's items as it opens.
  void validateMenuItems(QMenu& menu);
  QMenu& MainMenu() { return *main_menu_; }
  // The item of the application menu that shows and sets the login item.
  QAction* StartAtLoginItem() const;

 private:
  void set_up_menu();
  bool CallControlAction(int tag, QObject* sender);
  void open_support_page();
  static void end_modal(int code);
  // A checkable sender's state.
  static bool checked(const QObject* sender);

  NMainWindow& window_;
  std::unique_ptr<QMenu> main_menu_;
};

}  // namespace app
