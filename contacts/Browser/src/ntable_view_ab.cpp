// The contact table's own drawing of the selection and its keyboard and mouse handling.
#include "contacts/Browser/ntable_view_ab.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <utility>

namespace contacts {
namespace {

// Jump characters: "!" to "}"; "~", space and the keys without text go to the table.
bool IsJumpCharacter(QChar letter, Qt::KeyboardModifiers modifiers) {
  return (letter.unicode() >= 33 && letter.unicode() <= 125) || (modifiers & Qt::AltModifier);
}

bool IsEditCommand(const QKeyEvent& event) {
  return event.matches(QKeySequence::Copy) || event.matches(QKeySequence::Cut) || event.matches(QKeySequence::Paste) ||
         event.matches(QKeySequence::SelectAll);
}

}  // namespace

NTableViewAB::NTableViewAB(QWidget* parent) : QTableView(parent) {
  setShowGrid(false);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setContextMenuPolicy(Qt::PreventContextMenu);
  verticalHeader()->hide();
  // The selection picture shows the selection, whatever the cells of the owner paint.
  QPalette colours = palette();
  colours.setColor(QPalette::Active, QPalette::Highlight, Qt::transparent);
  colours.setColor(QPalette::Inactive, QPalette::Highlight, Qt::transparent);
  setPalette(colours);
  // The header is there for the sort indicator only.
  horizontalHeader()->setSortIndicatorShown(true);
  horizontalHeader()->setStretchLastSection(true);
  horizontalHeader()->setHighlightSections(false);
}

void NTableViewAB::SetSelector(const QPixmap& picture, int offset) {
  iSelector = picture;
  iSelHeight = picture.height();
  iSelOffset = offset;
  viewport()->update();
}

void NTableViewAB::Clear() {
  if (delegate_ != nullptr) delegate_->DeleteSelectedItem();
}

bool NTableViewAB::ValidateCommand(Command command) const {
  switch (command) {
    case Command::Clear:
      return delegate_ != nullptr && delegate_->ValidateClear().value_or(false);
    case Command::SelectAll:
    case Command::Cut:
    case Command::Copy:
    case Command::Paste:
      return false;
    case Command::Other:
      break;
  }
  return selectionModel() != nullptr && selectionModel()->hasSelection();
}

// The picture goes under the rows' texts; the cells paint no highlight of their own.
void NTableViewAB::paintEvent(QPaintEvent* event) {
  if (!iSelector.isNull() && selectionModel() != nullptr && model() != nullptr) {
    QPainter painter(viewport());
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    for (const QModelIndex& selected : selectionModel()->selectedRows()) {
      const QRect row(columnViewportPosition(0), rowViewportPosition(selected.row()), viewport()->width(),
                      rowHeight(selected.row()));
      if (!row.intersects(event->rect())) continue;
      painter.drawPixmap(QRect(row.x() + iSelOffset, row.y(), kSelectorWidth, iSelHeight), iSelector,
                         QRect(0, 0, kSelectorWidth, iSelHeight));
    }
  }
  QTableView::paintEvent(event);
}

void NTableViewAB::mousePressEvent(QMouseEvent* event) {
  const bool control_click = event->button() == Qt::LeftButton && (event->modifiers() & Qt::ControlModifier);
  if (event->button() == Qt::RightButton || control_click) {
    menu_click_ = true;
    ContextMenu(*event);
    return;
  }
  if (event->button() == Qt::LeftButton && !indexAt(event->position().toPoint()).isValid()) {
    // Below the rows: left to the window, which drags itself.
    event->ignore();
    return;
  }
  QTableView::mousePressEvent(event);
}

void NTableViewAB::mouseReleaseEvent(QMouseEvent* event) {
  if (std::exchange(menu_click_, false)) return;
  QTableView::mouseReleaseEvent(event);
}

void NTableViewAB::ContextMenu(const QMouseEvent& event) {
  setFocus(Qt::MouseFocusReason);
  const QModelIndex clicked = indexAt(event.position().toPoint());
  if (!clicked.isValid()) {
    QMenu* menu = delegate_ != nullptr ? delegate_->GetFacebookMenu() : nullptr;
    if (menu != nullptr) menu->popup(event.globalPosition().toPoint());
    return;
  }
  // That row alone, whatever modifiers are held (selectRow would add to the selection with Ctrl).
  selectionModel()->setCurrentIndex(clicked, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  QMenu* menu = delegate_ != nullptr ? delegate_->Menu() : nullptr;
  if (menu != nullptr && delegate_->CreateEmailMenu(*menu, clicked.row())) delegate_->HideConnConfirm();
  if (menu != nullptr) menu->popup(event.globalPosition().toPoint());
}

void NTableViewAB::HideChooser() {
  if (delegate_ != nullptr) delegate_->HideConnConfirm();
}

void NTableViewAB::wheelEvent(QWheelEvent* event) {
  HideChooser();
  QTableView::wheelEvent(event);
}

void NTableViewAB::keyPressEvent(QKeyEvent* event) {
  HideChooser();
  if (IsEditCommand(*event)) {
    // Paste does nothing here and the others are disabled: the base table would copy the current row's text.
    event->accept();
    return;
  }
  const QString text = event->text();
  const QChar letter = text.isEmpty() ? QChar() : text.front();
  if (IsJumpCharacter(letter, event->modifiers()) && delegate_ != nullptr &&
      delegate_->SelectItemWithLetter(letter, *event)) {
    event->accept();
    return;
  }
  QTableView::keyPressEvent(event);
}

}  // namespace contacts
