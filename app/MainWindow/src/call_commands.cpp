// The commands of the phone tab's controls and the call menu, by the sender's tag.
#include <QAbstractButton>
#include <QAction>
#include <QSlider>

#include "app/MainWindow/nmain_window.h"
#include "engine/calls/sound_control.h"
#include "phone/nlines.h"
#include "platform/user_defaults.h"

namespace app {

namespace {

bool is_checked(const QObject* sender) {
  if (const auto* action = qobject_cast<const QAction*>(sender)) return action->isChecked();
  if (const auto* button = qobject_cast<const QAbstractButton*>(sender)) return button->isChecked();
  return false;
}

}  // namespace

bool NMainWindow::CallControlAction(int tag, QObject* sender) {
  switch (tag) {
    case 1:
    case 2:
    case 3:
      Recording(sender);
      return true;
    case 11:
      AnswerCallPressed();
      return true;
    case 12:
      HangUpPressed();
      return true;
    case 13:
      BackspacePressed();
      return true;
    case 75:
      CallTransfer();
      return true;
    case 76:
      SwitchOutput();
      return true;
    case 77:
      // Kept, so that the next call state change does not put the old state back.
      defaults_->set(QStringLiteral("echoCancel"), is_checked(sender));
      engine::os_sound_ec(is_checked(sender) ? 1 : 0);
      return true;
    case 79:
      ChangeVolume();
      return true;
    case 80:
      select_tab(0);
      CallVoicemail();
      return true;
    case 202:
    case 203:
    case 204:
    case 205:
      if (phone::NLine* line = iLines->CurrentLine()) ChangeConnectionTypeAction2(tag, *line);
      return true;
    case 200:
      ChangeVolumeAction();
      return true;
    case 201:
      ChangeMute(is_checked(sender));
      return true;
    default:
      return false;
  }
}

}  // namespace app
