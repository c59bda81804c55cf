// NABConnView: the number chooser pop-up: a background for one, two or three numbers, a label icon per shown
// number, the selection picture under the number under the mouse, and up and down arrows (with hover and pressed
// pictures, half opacity when disabled) for a contact with more than three numbers. Arrow clicks and the wheel go
// to the delegate.
//
// Main thread. The view keeps its pictures; the delegate stays the caller's and must outlive the view.
#pragma once

#include <QList>
#include <QPixmap>
#include <QRect>
#include <QWidget>

namespace contacts {

class NABConnViewDelegate {
 public:
  virtual ~NABConnViewDelegate() = default;
  static constexpr int kArrowUp = 1;
  static constexpr int kArrowDown = 2;
  // An arrow clicked or the wheel turned: kArrowUp or kArrowDown.
  virtual void ConnArrowPressed(int arrow) = 0;
  // The mouse left the chooser.
  virtual void ChooserLeft() {}
};

class NABConnView : public QWidget {
  Q_OBJECT

 public:
  NABConnView(NABConnViewDelegate& delegate, QWidget* parent);

  void ResetLabels() { iLabels.clear(); }
  void AddLabel(const QPixmap& icon) { iLabels.append(icon); }
  // The selected number's text top; 0 selects none.
  void SetSelection(int top);
  int Selection() const { return iSelPos; }
  // The background and the chooser's place in its parent.
  void SetImage(const QPixmap& background, QPoint origin);
  void SetArrowsVisible(bool visible);
  void SetArrowUpEnabled(bool up, bool down);
  bool ArrowsVisible() const { return iArrows; }
  bool ArrowUpEnabled() const { return iArrowUpEnabled; }
  bool ArrowDownEnabled() const { return iArrowDownEnabled; }
  QRect ArrowUpRect() const { return iArrowUpRect; }
  QRect ArrowDownRect() const { return iArrowDownRect; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  enum class ArrowLook { kNormal, kHover, kPressed };
  void ShowArrow(int arrow, ArrowLook look);
  // The enabled arrow at the point, 0 for none.
  int EnabledArrowAt(QPoint point) const;

  NABConnViewDelegate& iDelegate;
  QPixmap iConnImage;
  QPixmap iConnSelImage;
  QPixmap iArrowUp;
  QPixmap iArrowDown;
  int iSelPos = 0;
  int iHeight = 0;
  QList<QPixmap> iLabels;
  QRect iArrowUpRect;
  QRect iArrowDownRect;
  int hovered_arrow_ = 0;
  bool iArrows = false;
  bool iArrowUpEnabled = false;
  bool iArrowDownEnabled = false;
};

}  // namespace contacts
