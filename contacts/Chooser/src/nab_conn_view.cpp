// The number chooser's drawing and its arrows.
#include "contacts/Chooser/nab_conn_view.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include "app/Widgets/named_image.h"

namespace contacts {
namespace {

// Points given as the picture's lower-left corner, as the chooser's layout names them.
QPoint TopLeftFor(const QPixmap& picture, int x, int bottom) { return {x, bottom - picture.height()}; }

// The bottoms count down from the chooser's top edge, and TopLeftFor turns them into the top left
// corner Qt draws from. A label 12 high on the second line goes to y = 21 + 20 - 12 = 29.
constexpr int kArrowX = 180;
constexpr int kArrowUpBottom = 18;
constexpr int kArrowDownBottom = 60;
constexpr int kLabelX = 7;
constexpr int kFirstLineBottom = 21;
constexpr int kLineHeight = 20;
constexpr int kSelectionX = 4;

// `look` is an ArrowLook as a number, so both tables must keep the order normal, hover, pressed. A
// value other than kArrowUp is taken as the down arrow.
const char* ArrowPicture(int arrow, int look) {
  static const char* const kUp[] = {"abconnarrowup", "abconnaupov", "abconnaupon"};
  static const char* const kDown[] = {"abconnarrowdown", "abconnadnov", "abconnadnon"};
  return arrow == NABConnViewDelegate::kArrowUp ? kUp[look] : kDown[look];
}

}  // namespace

// iHeight is read from iConnImage, which works because the picture is declared before it in the
// class.
NABConnView::NABConnView(NABConnViewDelegate& delegate, QWidget* parent)
    : QWidget(parent),
      iDelegate(delegate),
      iConnImage(app::NamedImage(QStringLiteral("abconn3"))),
      iConnSelImage(app::NamedImage(QStringLiteral("abconnsel"))),
      iArrowUp(app::NamedImage(QStringLiteral("abconnarrowup"))),
      iArrowDown(app::NamedImage(QStringLiteral("abconnarrowdown"))),
      iHeight(iConnImage.height()) {
  // The click areas are 3 pixels wider and higher than the normal pictures and are set only here;
  // a later hover or pressed picture does not change them. An up arrow 10 high covers y 8 to 20.
  iArrowUpRect = QRect(kArrowX, kArrowUpBottom - iArrowUp.height(), iArrowUp.width() + 3, iArrowUp.height() + 3);
  iArrowDownRect =
      QRect(kArrowX, kArrowDownBottom - iArrowDown.height(), iArrowDown.width() + 3, iArrowDown.height() + 3);
  // Without tracking, moves arrive only while a button is held and the arrows would show no hover.
  setMouseTracking(true);
  setGeometry(0, 0, iConnImage.width(), iHeight);
}

void NABConnView::SetSelection(int top) {
  iSelPos = top;
  update();
}

void NABConnView::SetImage(const QPixmap& background, QPoint origin) {
  iConnImage = background;
  iHeight = background.height();
  setGeometry(QRect(origin, background.size()));
  update();
}

// Showing the arrows also sets them for the top of the list, up disabled and down enabled, so a
// caller wanting another state calls SetArrowUpEnabled afterwards. Hiding them leaves both flags
// as they were; painting and hit tests look at iArrows first.
void NABConnView::SetArrowsVisible(bool visible) {
  iArrows = visible;
  iConnSelImage = app::NamedImage(QLatin1String(visible ? "abconnsel3" : "abconnsel"));
  if (visible) SetArrowUpEnabled(false, true);
  update();
}

void NABConnView::SetArrowUpEnabled(bool up, bool down) {
  iArrowUpEnabled = up;
  iArrowDownEnabled = down;
  // A disabled arrow drops its hover or pressed picture, while an enabled one keeps the look it
  // has.
  if (!up) ShowArrow(NABConnViewDelegate::kArrowUp, ArrowLook::kNormal);
  if (!down) ShowArrow(NABConnViewDelegate::kArrowDown, ArrowLook::kNormal);
  update();
}

void NABConnView::ShowArrow(int arrow, ArrowLook look) {
  const QPixmap picture = app::NamedImage(QLatin1String(ArrowPicture(arrow, static_cast<int>(look))));
  (arrow == NABConnViewDelegate::kArrowUp ? iArrowUp : iArrowDown) = picture;
  update();
}

int NABConnView::EnabledArrowAt(QPoint point) const {
  if (!iArrows) return 0;
  if (iArrowUpEnabled && iArrowUpRect.contains(point)) return NABConnViewDelegate::kArrowUp;
  if (iArrowDownEnabled && iArrowDownRect.contains(point)) return NABConnViewDelegate::kArrowDown;
  return 0;
}

void NABConnView::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter.drawPixmap(TopLeftFor(iConnImage, 0, iHeight), iConnImage);
  // A selected top of 20 puts the selection picture's bottom at 41.
  if (iSelPos > 0) painter.drawPixmap(TopLeftFor(iConnSelImage, kSelectionX, iSelPos + 21), iConnSelImage);
  if (iArrows) {
    painter.setOpacity(iArrowUpEnabled ? 1.0 : 0.5);
    painter.drawPixmap(TopLeftFor(iArrowUp, kArrowX, kArrowUpBottom), iArrowUp);
    painter.setOpacity(iArrowDownEnabled ? 1.0 : 0.5);
    painter.drawPixmap(TopLeftFor(iArrowDown, kArrowX, kArrowDownBottom), iArrowDown);
    // Opacity stays set on the painter, so the line and the labels would come out faded after a
    // disabled down arrow.
    painter.setOpacity(1.0);
    painter.setPen(Qt::white);
    painter.drawLine(188, 14, 188, 48);
  }
  for (int i = 0; i < iLabels.size(); ++i) {
    painter.drawPixmap(TopLeftFor(iLabels[i], kLabelX, kFirstLineBottom + kLineHeight * i), iLabels[i]);
  }
}

void NABConnView::mousePressEvent(QMouseEvent* event) {
  const int arrow = EnabledArrowAt(event->position().toPoint());
  // The press changes the picture only; the delegate hears of the click on release.
  if (arrow != 0) ShowArrow(arrow, ArrowLook::kPressed);
  QWidget::mousePressEvent(event);
}

void NABConnView::mouseReleaseEvent(QMouseEvent* event) {
  const int arrow = EnabledArrowAt(event->position().toPoint());
  if (arrow != 0) {
    // The hover picture comes before the call: a delegate that disables the arrow in it puts the
    // normal picture back, and the other order would leave a disabled arrow looking hovered.
    ShowArrow(arrow, ArrowLook::kHover);
    iDelegate.ConnArrowPressed(arrow);
  }
  QWidget::mouseReleaseEvent(event);
}

// Entering and leaving an arrow's rectangle, as its tracking rectangle would tell.
void NABConnView::mouseMoveEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  int inside = 0;
  if (iArrows && iArrowUpRect.contains(at)) inside = NABConnViewDelegate::kArrowUp;
  if (iArrows && iArrowDownRect.contains(at)) inside = NABConnViewDelegate::kArrowDown;
  // Pictures change only when the mouse crosses an edge, so small moves within an arrow do not
  // wipe out its pressed look. A disabled arrow is remembered as well but keeps its picture.
  if (inside != hovered_arrow_) {
    const auto enabled = [this](int arrow) {
      return arrow == NABConnViewDelegate::kArrowUp ? iArrowUpEnabled : iArrowDownEnabled;
    };
    if (hovered_arrow_ != 0 && enabled(hovered_arrow_)) ShowArrow(hovered_arrow_, ArrowLook::kNormal);
    if (inside != 0 && enabled(inside)) ShowArrow(inside, ArrowLook::kHover);
    hovered_arrow_ = inside;
  }
  QWidget::mouseMoveEvent(event);
}

void NABConnView::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  // A number text under the mouse is still the chooser.
  if (rect().contains(mapFromGlobal(QCursor::pos()))) return;
  iDelegate.ChooserLeft();
}

void NABConnView::wheelEvent(QWheelEvent* event) {
  const int delta = event->angleDelta().y();
  // One event is one step, however large its delta. The arrows' visible and enabled states are not
  // consulted, so the delegate also hears of turns past either end of its list.
  iDelegate.ConnArrowPressed(delta > 0 ? NABConnViewDelegate::kArrowUp : NABConnViewDelegate::kArrowDown);
  if (delta == 0) {
    event->ignore();
    return;
  }
  event->accept();
}

}  // namespace contacts
