// The controls of the phone tab: the keypad page and the call view page, laid out from their `.ui` pages into the
// main window's keypad and call views. Owned by the main window controller; main thread only.
#pragma once

#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QPropertyAnimation>
#include <QTimer>
#include <memory>
#include <vector>

#include "line_button_view.h"
#include "ui_CallView.h"
#include "ui_KeyView.h"

namespace app {

// An overlay that fades out 2.0 s after its last change.
struct FadingOverlay {
  QWidget* view = nullptr;
  QGraphicsOpacityEffect* opacity = nullptr;
  QPointer<QPropertyAnimation> animation;  // iAnimationVolume, iAnimationCT
  QTimer delay;                            // the pending StartFadeOut_...
};

struct PhoneControls {
  Ui_KeyView key;
  Ui_CallView call;
  FadingOverlay volume;
  FadingOverlay connection_type;
  int volume_before_mute = 0;                                 // iVolumeTmpValue
  std::vector<std::unique_ptr<LineButtonView>> line_buttons;  // lines 1 to 5
};

}  // namespace app
