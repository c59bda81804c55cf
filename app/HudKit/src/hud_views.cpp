// Drawing the kit's frames and moving and resizing their windows.
#include "app/HudKit/hud_views.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include "app/HudKit/hud_window.h"
#include "app/Widgets/named_image.h"

namespace hudkit {
namespace {

// Paints a frame from nine pictures and turns mouse drags into window frames. Each constructor
// passes a picture stem down to the base class, which loads the pieces and their natural sizes
// once for paintEvent to lay out. A press stores the window's frame and the pointer's place, moves
// compute the new frame from those two, and a release clears them. On Wayland the press hands the
// gesture to the compositor instead and stores nothing.
constexpr char kTitleFamily[] = "Lucida Grande";

// Wayland does not let a client place its own top-level window, so a drag there needs the
// compositor. The prefix test also accepts names such as "wayland-egl".
bool on_wayland() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

}  // namespace

HudContViewPopup::HudContViewPopup(QWidget* parent) : HudContViewPopup(parent, "blkDrawer", 12) {}

HudContViewPopup::HudContViewPopup(QWidget* parent, const char* stem, int title_points)
    : QWidget(parent), iTitleFont(QString::fromLatin1(kTitleFamily), title_points) {
  setAttribute(Qt::WA_TranslucentBackground);
  InitImages(stem);
}

// The pictures come from the shared picture cache, so each set is loaded once for all views of its class.
void HudContViewPopup::InitImages(const char* stem) {
  for (int piece = 0; piece < kPieceCount; ++piece) {
    pieces_[piece] = app::NamedImage(QString::fromLatin1(stem) + QString::fromLatin1(kPieceSuffixes[piece]));
    natural_[piece] = pieces_[piece].size();
  }
}

bool HudContViewPopup::DrawsTitle() const {
  // An HudPEMOPanel is an HudPanel too, so the first test alone would take its title away. In a
  // window outside the kit the title is drawn.
  return !qobject_cast<const HudPanel*>(window()) || qobject_cast<const HudPEMOPanel*>(window());
}

void HudContViewPopup::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  // Source mode writes the pieces with their own alpha instead of blending them with what is
  // beneath, so their transparent parts stay transparent in the window.
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  const auto places = NineSliceRects(size(), natural_);
  for (int piece = 0; piece < kPieceCount; ++piece) {
    if (places[piece].intersects(event->rect())) {
      painter.drawPixmap(places[piece], pieces_[piece]);
    }
  }
  // Back to blending, because in source mode the soft edges of the letters would replace the
  // frame's pixels.
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  if (DrawsTitle()) {
    DrawTitle(painter);
  }
}

void HudContViewPopup::DrawTitle(QPainter& painter) {
  const QRect place = TitleRect(size());
  painter.setFont(iTitleFont);
  painter.setPen(Qt::white);
  const QString title = painter.fontMetrics().elidedText(window()->windowTitle(), Qt::ElideRight, place.width());
  painter.drawText(place, Qt::AlignCenter, title);
}

HudContentView::HudContentView(QWidget* parent) : HudContentView(parent, "blkWindow") {}

// The panel and PEMO panel frames are built through here as well, so their title font is also 13
// points.
HudContentView::HudContentView(QWidget* parent, const char* stem) : HudContViewPopup(parent, stem, 13) {}

void HudContentView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    return QWidget::mousePressEvent(event);
  }
  // With resizing off, a press in the corner drags the window like one anywhere else.
  const bool in_corner = can_resize_ && ResizeCorner(size()).contains(event->position().toPoint());
  if (on_wayland()) {
    // The compositor moves and resizes, and keeps the window on screen.
    in_corner ? window()->windowHandle()->startSystemResize(Qt::BottomEdge | Qt::RightEdge)
              : window()->windowHandle()->startSystemMove();
    return;
  }
  _startWindowFrame = window()->geometry();
  _startLocation = event->globalPosition().toPoint();
  _isResizing = in_corner;
  _isDragging = !in_corner;
}

void HudContentView::mouseMoveEvent(QMouseEvent* event) {
  if (!_isResizing && !_isDragging) {
    return QWidget::mouseMoveEvent(event);
  }
  QWidget* frame_owner = window();
  // Measured in global coordinates, because the view moves along with its window. The distance
  // runs from the press, not from the last move: a pointer going from x 500 to 530 puts a window
  // that started at 100 at 130, and steps held back by a limit do not add up.
  const QPoint delta = event->globalPosition().toPoint() - _startLocation;
  QRect frame;
  if (_isResizing) {
    frame = ResizedFrame(_startWindowFrame, delta, frame_owner->minimumSize(), frame_owner->maximumSize());
  } else {
    const QScreen* screen = frame_owner->screen();
    frame = DraggedFrame(_startWindowFrame, delta, screen->geometry(), screen->availableGeometry().top());
  }
  if (frame == frame_owner->geometry()) {
    return;
  }
  // A kit window takes the frame through setFrame, so its screen-top rule holds during a drag too.
  if (auto* kit_window = qobject_cast<HudWindow*>(frame_owner)) {
    kit_window->setFrame(frame);
  } else {
    frame_owner->setGeometry(frame);
  }
}

void HudContentView::mouseReleaseEvent(QMouseEvent* event) {
  _startWindowFrame = QRect();
  _startLocation = QPoint();
  _isResizing = false;
  _isDragging = false;
  QWidget::mouseReleaseEvent(event);
}

HudContentPanelView::HudContentPanelView(QWidget* parent) : HudContentPanelView(parent, "blkPanel") {}

HudContentPanelView::HudContentPanelView(QWidget* parent, const char* stem) : HudContentView(parent, stem) {}

HudContentPEMOPanelView::HudContentPEMOPanelView(QWidget* parent) : HudContentPanelView(parent, "blkPEPanel") {}

}  // namespace hudkit
