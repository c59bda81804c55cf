// What a list's owner may answer for its NTableViewAB: each operation is optional, and the defaults answer "not
// handled", so an owner overrides only those it implements.
//
// Main thread. The table never owns its delegate; menus a delegate hands out stay the delegate's.
#pragma once

#include <QChar>
#include <optional>

class QKeyEvent;
class QMenu;

namespace contacts {

class NTableViewABDelegate {
 public:
  virtual ~NTableViewABDelegate() = default;

  // The row menu for a right click on a row; nullptr for none.
  virtual QMenu* Menu() { return nullptr; }
  // Fills the row menu before it pops up; false when not handled (HideConnConfirm then is not asked either).
  virtual bool CreateEmailMenu(QMenu& /*menu*/, int /*row*/) { return false; }
  // Hides the number chooser; false when not handled.
  virtual bool HideConnConfirm() { return false; }
  // The menu for a right click below the rows; nullptr for none.
  virtual QMenu* GetFacebookMenu() { return nullptr; }
  // A jump character typed; false sends the key to the table itself.
  virtual bool SelectItemWithLetter(QChar /*letter*/, const QKeyEvent& /*event*/) { return false; }
  // The Clear command; false when not handled.
  virtual bool DeleteSelectedItem() { return false; }
  // Whether the Clear item is enabled; no value when not handled (the item is disabled then).
  virtual std::optional<bool> ValidateClear() { return std::nullopt; }
};

}  // namespace contacts
