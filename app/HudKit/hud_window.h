// The window kit's windows: borderless, translucent, drawn by their 9-slice content view, with their own zoom (97),
// minimise (98) and close (99) buttons showing whether the window is active. Main thread only.
#pragma once

#include <QPointer>
#include <QRect>
#include <QSizeF>
#include <QWidget>
#include <vector>

namespace app {
class NPictureButton;
}

namespace hudkit {

class HudContentView;
class HudWindow;

// Optional questions of the window to its owner.
class HudWindowDelegate {
 public:
  virtual ~HudWindowDelegate() = default;
  virtual bool windowShouldClose(HudWindow*) { return true; }
};

class HudWindow : public QWidget {
  Q_OBJECT

 public:
  explicit HudWindow(QWidget* parent = nullptr);
  ~HudWindow() override;

  // Not owned; must outlive the window or be cleared first.
  void setDelegate(HudWindowDelegate* delegate) { delegate_ = delegate; }

  // The kit's content view, owned by the window.
  HudContentView* contentView() const { return _blkContentView; }
  // Moves the page's widgets into the kit's content view (the page itself stays the caller's).
  void setContentView(QWidget* page);

  // The view holding the buttons tagged 97, 98 and 99 (inside the content view); then the button pictures are set
  // up by awakeFromNib.
  void setButtonView(QWidget* view) { iBtnView = view; }
  void awakeFromNib();

  // The frame rules: never above the screen's top; kept at the content aspect ratio when one is set.
  void setFrame(const QRect& frame);
  void setFrameAnimate(const QRect& frame);
  void setContentAspectRatio(QSizeF ratio) { aspect_ratio_ = ratio; }

 public Q_SLOTS:
  void performClose();
  void performMiniaturize();
  // Fills the screen, or goes back to the frame before.
  void performZoom();

 protected:
  // The panels put their own content view in place of the window's; the window owns it.
  void ReplaceContentView(HudContentView* view);
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  struct ButtonGroup {
    QPointer<app::NPictureButton> button;
    QString active, over, on;
  };

  void ShowButtons(bool over);

  HudWindowDelegate* delegate_ = nullptr;
  QPointer<QWidget> iBtnView;
  HudContentView* _blkContentView = nullptr;
  QRect iZoom;
  QSizeF aspect_ratio_;
  std::vector<ButtonGroup> iBtnData;
};

// A panel: the panel frame without a title; resizable only with a zoom button.
class HudPanel : public HudWindow {
  Q_OBJECT

 public:
  explicit HudPanel(QWidget* parent = nullptr);
};

// The PEMO panel: its own frame, with a title.
class HudPEMOPanel : public HudPanel {
  Q_OBJECT

 public:
  explicit HudPEMOPanel(QWidget* parent = nullptr);
};

}  // namespace hudkit
