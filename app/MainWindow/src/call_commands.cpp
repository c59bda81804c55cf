// CommandTable's commands of the phone tab's controls and the call menu, by the sender's tag.

#include "app/MainWindow/main_window_tags.h"
#include "app/MainWindow/nmain_window.h"
#include "command_table.h"
#include "dialling.h"
#include "engine/calls/sound_control.h"
#include "engine/media/settings/setting_keys.h"
#include "phone/nlines.h"
#include "phone_tab.h"
#include "platform/user_defaults.h"

namespace app {

// Returns true when the tag belongs to this table, even if the command had nothing to act on;
// false lets Action go on to test the tag as a presence state.
bool CommandTable::CallControlAction(int tag, QObject* sender) {
  PhoneTab& tab = *window_.phone_tab_;
  Dialling& dialling = *window_.dialling_;
  switch (tag) {
    case CommandTag::kRecord:
    case CommandTag::kRecordings:
    case CommandTag::kStopRecording:
      // The three tags share one call because Recording reads the tag from the sender itself and
      // chooses between start, stop and the list.
      tab.Recording(sender);
      return true;
    case CallViewTag::kAnswer:
      dialling.AnswerCallPressed();
      return true;
    case CallViewTag::kHangUp:
      dialling.HangUpPressed();
      return true;
    case KeyViewTag::kBackspace:
      tab.BackspacePressed();
      return true;
    case CallViewTag::kTransfer:
      dialling.CallTransfer();
      return true;
    case CallViewTag::kOutput:
      tab.SwitchOutput();
      return true;
    case CallViewTag::kEchoCancel:
      // Kept, so that the next call state change does not put the old state back.
      window_.defaults().set(setting::kEchoCancel, checked(sender));
      engine::os_sound_ec(checked(sender) ? 1 : 0);
      return true;
    case CallViewTag::kVolumeView:
      tab.ChangeVolume();
      return true;
    case CommandTag::kVoiceMail:
      // Brings the phone tab to the front before the voicemail call is dialled.
      window_.SelectTab(NMainWindow::kPhoneTab);
      dialling.CallVoicemail();
      return true;
    case CallViewTag::kCamera:
    case CallViewTag::kDesktop:
    case CallViewTag::kPlay:
    case CallViewTag::kArea:
      // With no current line the press changes nothing, yet it still counts as handled.
      if (phone::NLine* line = window_.Lines().CurrentLine()) tab.ChangeConnectionTypeAction2(tag, *line);
      return true;
    case CallViewTag::kVolume:
      tab.ChangeVolumeAction();
      return true;
    case CallViewTag::kSound:
      // The sender's checked state is the wanted mute state, so a sender that cannot be checked
      // would unmute.
      tab.ChangeMute(checked(sender));
      return true;
    default:
      return false;
  }
}

}  // namespace app
