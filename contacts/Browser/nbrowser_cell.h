// NBrowserCell: the cell of the contact and peer lists, a picture at the left and a one- or two-line text (a line
// break splits it into a bold name over a smaller second part). It paints no highlight: the table's selection
// picture shows the selection.
//
// Main thread. The cell keeps its default picture; the model hands it each row's data through the roles below.
#pragma once

#include <QImage>
#include <QStyledItemDelegate>

namespace contacts {

struct CellTextLook;

// Roles a list's model answers for its cells.
enum NBrowserCellRole {
  // bool: a highlighted row keeps its own text colour (Qt::ForegroundRole) rather than turning white.
  kCustomColorRole = Qt::UserRole + 40,
  // bool, Facebook friends: the friend has phone numbers.
  kHasPhoneRole,
};

class NBrowserCell : public QStyledItemDelegate {
  Q_OBJECT

 public:
  explicit NBrowserCell(QObject* parent = nullptr);

  // The picture's side; the address book uses 22, the peer list 32.
  void SetPictureSize(int size) { iSize = size; }
  int PictureSize() const { return iSize; }
  // Widens the picture column by that many pixels.
  void SetTag(int tag) { tag_ = tag; }
  int Tag() const { return tag_; }
  // Drawn for a row whose picture (Qt::DecorationRole) is missing or does not decode; none when null.
  void SetDefaultPicture(const QImage& picture) { default_picture_ = picture; }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // The row's tool tip shown as plain text: another program's text may look like markup.
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;
  // The cells start no editing.
  QWidget* createEditor(QWidget*, const QStyleOptionViewItem&, const QModelIndex&) const override { return nullptr; }

 protected:
  // The row's picture, else the default one.
  QImage Picture(const QModelIndex& index) const;
  // The cell's own text colour and whether it is kept when highlighted.
  static void FillColours(const QStyleOptionViewItem& option, const QModelIndex& index, CellTextLook& look);
  // Fills the column with the row's background, when the model gives one.
  static void FillBackground(QPainter& painter, const QRect& column, const QModelIndex& index);

 private:
  int iSize = 22;
  int tag_ = 0;
  QImage default_picture_;
};

}  // namespace contacts
