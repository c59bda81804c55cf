// The window kit's views: a 9-slice frame with a title, drawn from a picture set named by the view's class; the
// content views add moving and resizing of their window. Main thread only.
#pragma once

#include <QFont>
#include <QPixmap>
#include <QRect>
#include <QWidget>
#include <array>

#include "app/HudKit/hud_frame.h"

namespace hudkit {

// The drawer's frame (set "blkDrawer"), with a title in "Lucida Grande" 12 pt.
class HudContViewPopup : public QWidget {
  Q_OBJECT

 public:
  explicit HudContViewPopup(QWidget* parent = nullptr);

  // Whether the title is drawn: not in an HudPanel's frame, except an HudPEMOPanel's.
  bool DrawsTitle() const;

 protected:
  // The picture set's stem; each class draws its own set.
  HudContViewPopup(QWidget* parent, const char* stem, int title_points);
  void paintEvent(QPaintEvent* event) override;
  void DrawTitle(QPainter& painter);

 private:
  void InitImages(const char* stem);

  std::array<QPixmap, kPieceCount> pieces_;
  std::array<QSize, kPieceCount> natural_;
  QFont iTitleFont;
};

// The window's frame (set "blkWindow", title 13 pt): dragging its background moves the window, its bottom-right
// corner resizes it when iCanResize is on.
class HudContentView : public HudContViewPopup {
  Q_OBJECT

 public:
  explicit HudContentView(QWidget* parent = nullptr);

  bool iCanResize() const { return can_resize_; }
  void setICanResize(bool can_resize) { can_resize_ = can_resize; }

 protected:
  HudContentView(QWidget* parent, const char* stem);
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool _isResizing = false;
  bool _isDragging = false;
  QRect _startWindowFrame;
  QPoint _startLocation;
  bool can_resize_ = false;
};

// The panel's frame (set "blkPanel").
class HudContentPanelView : public HudContentView {
  Q_OBJECT

 public:
  explicit HudContentPanelView(QWidget* parent = nullptr);

 protected:
  HudContentPanelView(QWidget* parent, const char* stem);
};

// The PEMO panel's frame (set "blkPEPanel").
class HudContentPEMOPanelView : public HudContentPanelView {
  Q_OBJECT

 public:
  explicit HudContentPEMOPanelView(QWidget* parent = nullptr);
};

}  // namespace hudkit
