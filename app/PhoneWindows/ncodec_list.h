// NSCodecList, the codec-order sheet: an account's audio or video codecs in the order they are offered, reordered by
// dragging rows (a copy while Alt, the Option key, is held), shown window-modal on the preferences window. OK (1)
// reads the order back; Cancel (0) leaves it.
//
// Main thread only; nothing here takes the stack's lock. The sheet owns its rows and its view; the preferences
// window owns the sheet while it is open.
#pragma once

#include <QDialog>
#include <QListView>
#include <QVariantList>
#include <memory>

#include "app/PhoneWindows/codec_order_model.h"

namespace Ui {
class NSCodecList;
}

namespace phone {

// The sheet's table: drops above the row under the pointer, a move or, with Alt, a copy; only its own rows.
class CodecOrderView : public QListView {
  Q_OBJECT

 public:
  explicit CodecOrderView(QWidget* parent = nullptr);

  // A drop above `row`: a move of the table's own rows, a copy with Alt; the rows dropped are selected. False for
  // anything else (rows or URLs from outside).
  bool acceptDrop(const QMimeData* data, Qt::KeyboardModifiers modifiers, int row);

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  static Qt::DropAction drop_action(Qt::KeyboardModifiers modifiers);
  bool accept_drag(QDropEvent* event);
};

class NSCodecList : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kOK = 1;
  static constexpr int kCancel = 0;

  explicit NSCodecList(QWidget* parent = nullptr);
  ~NSCodecList() override;

  // Adds one row per pair of the flat order, after removing every row first when `clear`.
  void setCodecOrder(const QVariantList& order, bool clear);
  // Selects the first row with that code alone; none for 0 or an unknown code.
  void setActiveCocec(int code);
  // The order read at the last OK; empty before it.
  const QVariantList& getCodecOrder() const { return extCodecOrder; }

  CodecOrderModel& rows() { return iArray; }
  CodecOrderView& table() const;

  void closeOK();
  void closeCancel();

 private:
  void updatePreferences();

  std::unique_ptr<Ui::NSCodecList> ui_;
  CodecOrderModel iArray;
  QVariantList extCodecOrder;
};

}  // namespace phone
