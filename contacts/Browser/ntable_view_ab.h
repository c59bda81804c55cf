// NTableViewAB: the table of the contact, peer, history and Facebook lists. It draws the owner's selection picture
// under selected rows instead of the style's highlight, turns typed jump characters into the delegate's letter
// jump, pops up the delegate's row menu on a right click or a Ctrl-click, hands a press below the rows on to the
// window (its drag) and turns Clear into the delegate's deletion.
//
// Main thread. The table keeps the selection picture; the delegate and the model stay the caller's and must outlive
// the table (or be unset first).
#pragma once

#include <QPixmap>
#include <QTableView>

#include "contacts/Browser/table_delegate.h"

namespace contacts {

class NTableViewAB : public QTableView {
  Q_OBJECT

 public:
  // The commands of the edit menu the table answers for.
  enum class Command { Clear, SelectAll, Cut, Copy, Paste, Other };
  static constexpr int kSelectorWidth = 203;

  explicit NTableViewAB(QWidget* parent = nullptr);

  // The picture under selected rows and its offset into the row (SetSelector:offset:).
  void SetSelector(const QPixmap& picture, int offset);
  int SelectorOffset() const { return iSelOffset; }
  int SelectorHeight() const { return iSelHeight; }

  void SetTableDelegate(NTableViewABDelegate* delegate) { delegate_ = delegate; }
  NTableViewABDelegate* TableDelegate() const { return delegate_; }

  // Clear asks the delegate to delete the selected entry; Paste does nothing.
  void Clear();
  void Paste() {}
  // Whether an edit-menu item is enabled for this table (validateMenuItem:).
  bool ValidateCommand(Command command) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void ContextMenu(const QMouseEvent& event);
  void HideChooser();

  QPixmap iSelector;
  int iSelHeight = 0;
  int iSelOffset = 0;
  bool menu_click_ = false;  // the press opened a menu: its release must not change the selection
  NTableViewABDelegate* delegate_ = nullptr;
};

}  // namespace contacts
