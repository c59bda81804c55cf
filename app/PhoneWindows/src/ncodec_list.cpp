// The codec-order sheet and its table.
#include "app/PhoneWindows/ncodec_list.h"

#include <QDropEvent>
#include <QItemSelectionModel>
#include <QPushButton>

#include "ui_NSCodecList.h"

namespace phone {

// Lets the user reorder codecs by dragging rows, and hands the order on when the sheet ends. On
// enter and move, a drag is tested against the model; a drop goes through acceptDrop, which has
// the model place the rows and then selects them. The dialog puts this view over iArray:
// setCodecOrder fills it, closeOK copies its order into extCodecOrder before ending with kOK, and
// closeCancel ends with kCancel and leaves extCodecOrder alone.
CodecOrderView::CodecOrderView(QWidget* parent) : QListView(parent) {
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setDragEnabled(true);
  setAcceptDrops(true);
  setDropIndicatorShown(true);
  setDragDropMode(QAbstractItemView::DragDrop);
  setDefaultDropAction(Qt::MoveAction);
}

Qt::DropAction CodecOrderView::drop_action(Qt::KeyboardModifiers modifiers) {
  return modifiers.testFlag(Qt::AltModifier) ? Qt::CopyAction : Qt::MoveAction;
}

bool CodecOrderView::accept_drag(QDropEvent* event) {
  const Qt::DropAction action = drop_action(event->modifiers());
  if (model() == nullptr || !model()->canDropMimeData(event->mimeData(), action, -1, 0, QModelIndex())) {
    event->ignore();
    return false;
  }
  event->setDropAction(action);
  event->accept();
  return true;
}

void CodecOrderView::dragEnterEvent(QDragEnterEvent* event) { accept_drag(event); }

void CodecOrderView::dragMoveEvent(QDragMoveEvent* event) {
  if (accept_drag(event)) QListView::dragMoveEvent(event);
  // The base handler applies its own rules to the event and may change its action or refuse it, so
  // the verdict is set again afterwards.
  accept_drag(event);
}

bool CodecOrderView::acceptDrop(const QMimeData* data, Qt::KeyboardModifiers modifiers, int row) {
  auto* rows = qobject_cast<CodecOrderModel*>(model());
  if (rows == nullptr || !rows->dropMimeData(data, drop_action(modifiers), row, 0, QModelIndex())) return false;
  selectionModel()->clearSelection();
  for (int placed : rows->droppedRows()) selectionModel()->select(rows->index(placed), QItemSelectionModel::Select);
  return true;
}

void CodecOrderView::dropEvent(QDropEvent* event) {
  const QModelIndex under = indexAt(event->position().toPoint());
  // Below the last row there is no index, and the drop goes to the end: with 5 rows, row is 5.
  const int row = under.isValid() ? under.row() : model()->rowCount();
  if (!acceptDrop(event->mimeData(), event->modifiers(), row)) {
    event->ignore();
    return;
  }
  // The rows are in place already: the drag's source must not remove any.
  event->setDropAction(Qt::CopyAction);
  event->accept();
  // QListView::dropEvent is not called, so the autoscroll, the dragging state and the drop
  // indicator have to be ended here.
  stopAutoScroll();
  setState(NoState);
  viewport()->update();
}

NSCodecList::NSCodecList(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::NSCodecList>()) {
  ui_->setupUi(this);
  setWindowModality(Qt::WindowModal);
  ui_->iTableView->setModel(&iArray);
  connect(ui_->iOK, &QPushButton::clicked, this, &NSCodecList::closeOK);
  connect(ui_->iCancel, &QPushButton::clicked, this, &NSCodecList::closeCancel);
}

NSCodecList::~NSCodecList() = default;

CodecOrderView& NSCodecList::table() const { return *ui_->iTableView; }

void NSCodecList::setCodecOrder(const QVariantList& order, bool clear) { iArray.setCodecOrder(order, clear); }

void NSCodecList::setActiveCocec(int code) {
  QItemSelectionModel& selection = *ui_->iTableView->selectionModel();
  selection.clearSelection();
  // Code 0 is not looked up and leaves nothing selected, as does a code without a row.
  const int row = code == 0 ? -1 : iArray.rowOfCode(code);
  if (row >= 0) selection.select(iArray.index(row), QItemSelectionModel::ClearAndSelect);
}

void NSCodecList::updatePreferences() { extCodecOrder = iArray.codecOrder(); }

void NSCodecList::closeOK() {
  updatePreferences();
  done(kOK);
}

void NSCodecList::closeCancel() { done(kCancel); }

}  // namespace phone
