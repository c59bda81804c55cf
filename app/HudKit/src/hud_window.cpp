// The kit's windows: content view, frame rules, zoom and the button pictures by activation.
#include "app/HudKit/hud_window.h"

#include <QCloseEvent>
#include <QScreen>

#include "app/HudKit/hud_frame.h"
#include "app/HudKit/hud_views.h"
#include "app/Widgets/named_image.h"
#include "app/Widgets/npicture_button.h"
#include "app/Widgets/view_tag.h"

namespace hudkit {
namespace {

// Keeps a content view stretched over a borderless window, swaps the button pictures and applies
// the frame rules. setButtonView must come before awakeFromNib, which collects the buttons into
// iBtnData; from then on eventFilter and changeEvent call ShowButtons to repaint that list.
// setFrame applies the screen-top rule and setFrameAnimate the aspect ratio.
constexpr int kZoomButtonTag = 97;
constexpr int kMinimiseButtonTag = 98;
constexpr int kCloseButtonTag = 99;
constexpr char kInactivePicture[] = "gray_an";

}  // namespace

HudWindow::HudWindow(QWidget* parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint) {
  setAttribute(Qt::WA_TranslucentBackground);
  setMouseTracking(true);
  // resizeEvent uses the content view without a null check, so one is put in place during
  // construction.
  ReplaceContentView(new HudContentView(this));
  _blkContentView->setICanResize(true);
}

HudWindow::~HudWindow() = default;

void HudWindow::ReplaceContentView(HudContentView* view) {
  // Widgets moved into the old view are its children and go with it, so a replacement belongs
  // before setContentView.
  delete _blkContentView;
  _blkContentView = view;
  _blkContentView->setGeometry(rect());
  _blkContentView->show();
}

void HudWindow::resizeEvent(QResizeEvent* event) {
  _blkContentView->setGeometry(rect());
  QWidget::resizeEvent(event);
}

void HudWindow::setContentView(QWidget* page) {
  for (QWidget* old : _blkContentView->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    delete old;
  }
  // Direct children are enough, as deeper widgets move with their parents. findChildren returns a
  // list of its own, so changing parents inside the loop does not disturb it.
  for (QWidget* moved : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    const QRect place = moved->geometry();
    moved->setParent(_blkContentView);
    // setParent hides the widget and moves it to the new parent's origin, hence the saved place
    // and the show.
    moved->setGeometry(place);
    moved->show();
  }
}

void HudWindow::awakeFromNib() {
  // Emptied first, so that a second call does not list the buttons twice.
  iBtnData.clear();
  if (!iBtnView) {
    return;
  }
  const auto group = [this](int tag, const char* colour) {
    auto* button = qobject_cast<app::NPictureButton*>(app::viewWithTag(iBtnView, tag));
    if (button) {
      const QString stem = QString::fromLatin1(colour);
      // For "green" the names are green_active, green_over and green_on.
      iBtnData.push_back(
          {button, stem + QStringLiteral("_active"), stem + QStringLiteral("_over"), stem + QStringLiteral("_on")});
      button->setAlternateImage(app::NamedImage(iBtnData.back().on));
    }
    return button != nullptr;
  };
  // A minimise button counts only beside a zoom button.
  if (group(kZoomButtonTag, "green")) {
    group(kMinimiseButtonTag, "yellow");
  }
  group(kCloseButtonTag, "red");
  // The holding view is watched rather than each button, so all of them change together when the
  // pointer enters it.
  iBtnView->installEventFilter(this);
  ShowButtons(false);
}

void HudWindow::ShowButtons(bool over) {
  for (const ButtonGroup& group : iBtnData) {
    if (group.button) {
      // The pointer comes before activation: the over pictures also show in an inactive window.
      const QString& name = over ? group.over : isActiveWindow() ? group.active : QString::fromLatin1(kInactivePicture);
      group.button->setImage(app::NamedImage(name));
    }
  }
}

bool HudWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == iBtnView && (event->type() == QEvent::Enter || event->type() == QEvent::Leave)) {
    ShowButtons(event->type() == QEvent::Enter);
  }
  return QWidget::eventFilter(watched, event);
}

void HudWindow::changeEvent(QEvent* event) {
  if (event->type() == QEvent::ActivationChange) {
    ShowButtons(false);
  }
  QWidget::changeEvent(event);
}

void HudWindow::closeEvent(QCloseEvent* event) {
  if (iBtnView) {
    iBtnView->removeEventFilter(this);
  }
  event->accept();
}

void HudWindow::setFrame(const QRect& frame) {
  const QScreen* shown_on = screen();
  setGeometry(shown_on ? FrameUnderMenuBar(frame, shown_on->geometry(), shown_on->availableGeometry().top()) : frame);
}

void HudWindow::setFrameAnimate(const QRect& frame) { setGeometry(AspectFrame(frame, aspect_ratio_)); }

// Without a delegate the window just closes. The question is asked here and not in closeEvent, so
// a direct close() does not ask it.
void HudWindow::performClose() {
  if (delegate_ && !delegate_->windowShouldClose(this)) {
    return;
  }
  close();
}

void HudWindow::performMiniaturize() { showMinimized(); }

void HudWindow::performZoom() {
  // A null iZoom means the window is not zoomed; otherwise it holds the frame to go back to. On a
  // 1920 by 1080 screen at the origin, without an aspect ratio, zooming goes to (-9, 21) at 1938
  // by 1072.
  if (iZoom.isNull()) {
    iZoom = geometry();
    setFrameAnimate(ZoomedFrame(screen()->geometry()));
    return;
  }
  setFrameAnimate(iZoom);
  iZoom = QRect();
}

// Resizing a panel from its corner is for panels with a zoom button, which a new panel has not yet been given.
HudPanel::HudPanel(QWidget* parent) : HudWindow(parent) { ReplaceContentView(new HudContentPanelView(this)); }

// The base constructors have already put in the window's and then the panel's view; this replaces
// the latter. The new view starts with resizing off.
HudPEMOPanel::HudPEMOPanel(QWidget* parent) : HudPanel(parent) {
  ReplaceContentView(new HudContentPEMOPanelView(this));
}

}  // namespace hudkit
