// Painting the skin and shaping the window after it.
#include "app/Widgets/ntransp_view.h"

#include <QBitmap>
#include <QMouseEvent>
#include <QPainter>

namespace app {

NTranspView::NTranspView(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TranslucentBackground); }

void NTranspView::SetImage(const QPixmap& image) {
  iWindowImage = image;
  ShapeWindow();
  update();
}

// Without a compositing manager a translucent window shows black where it should be clear: the mask cuts the window
// to the picture's outline, as the window shadow follows it.
void NTranspView::ShapeWindow() {
  if (iWindowImage.isNull()) {
    return;
  }
  const QRegion outline = QRegion(iWindowImage.mask()).translated(mapTo(window(), QPoint(0, 0)));
  window()->setMask(outline.isEmpty() ? QRegion(iWindowImage.rect()) : outline);
}

void NTranspView::showEvent(QShowEvent* event) {
  ShapeWindow();
  QWidget::showEvent(event);
}

void NTranspView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.fillRect(rect(), Qt::transparent);
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter.drawPixmap(0, 0, iWindowImage);
}

void NTranspView::mousePressEvent(QMouseEvent* event) {
  if (iClose) {
    window()->close();
    return;
  }
  event->ignore();  // up to the window, which starts a move
}

void NTranspTabView::mousePressEvent(QMouseEvent* event) { event->ignore(); }

}  // namespace app
