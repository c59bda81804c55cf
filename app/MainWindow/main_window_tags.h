// The named tags of the main window's views: the "tag" property each widget of resources/MainWindow.ui,
// KeyView.ui and CallView.ui carries, the main menu's items and the commands other windows send. The command table
// switches on these names; tests/app/shell/view_tags_test.cpp reads the .ui files against the lists below.
// Constants only: any thread.
#pragma once

#include <array>

namespace app {

// resources/MainWindow.ui: the frame of the window.
struct MainWindowTag {
  static constexpr int kAlertButton1 = 1;
  static constexpr int kAlertButton2 = 2;
  static constexpr int kKeypad = 26;  // keypadButton: the phone tab, or keypad and call view in turn
  static constexpr int kProtocolLight = 93;
  static constexpr int kMinimise = 98;
  static constexpr int kClose = 99;
  static constexpr int kStatusText = 100;
  static constexpr std::array kAll{kAlertButton1, kAlertButton2, kKeypad,    kProtocolLight,
                                   kMinimise,     kClose,        kStatusText};
};

// resources/KeyView.ui: the keypad page. A key's tag is its character less '0'.
struct KeyViewTag {
  static constexpr int kKey0 = 0;
  static constexpr int kKey9 = 9;
  static constexpr int kStar = '*' - '0';
  static constexpr int kHash = '#' - '0';
  static constexpr int kAnswer = 11;
  static constexpr int kHangUp = 12;
  static constexpr int kBackspace = 13;
  static constexpr int kRedial = 75;  // the Dialled list; a click is the transfer command
  static constexpr int kDialField = 101;
  static constexpr std::array kAll{kKey0, 1,     2,     3,       4,       5,          6,       7,         8,
                                   kKey9, kStar, kHash, kAnswer, kHangUp, kBackspace, kRedial, kDialField};
};

// The press-and-hold keys of the keypad, by the tag they carry as NDelayedButton.
struct HeldKeyTag {
  static constexpr int kPlus = KeyViewTag::kKey0;
  static constexpr int kVoiceMail = 1;
};

// resources/CallView.ui: the call view page.
struct CallViewTag {
  static constexpr int kRecord = 1;  // the record button while no recording runs
  static constexpr int kAnswer = KeyViewTag::kAnswer;
  static constexpr int kHangUp = KeyViewTag::kHangUp;
  static constexpr int kMute = 25;
  static constexpr int kTransfer = KeyViewTag::kRedial;
  static constexpr int kOutput = 76;  // the Missed list as a menu button
  static constexpr int kEchoCancel = 77;
  static constexpr int kVolumeView = 79;
  static constexpr int kVolume = 200;
  static constexpr int kSound = 201;
  static constexpr int kCamera = 202;
  static constexpr int kDesktop = 203;
  static constexpr int kPlay = 204;
  static constexpr int kArea = 205;
  static constexpr std::array kAll{kRecord,     kAnswer, kHangUp, kMute,   kTransfer, kOutput, kEchoCancel,
                                   kVolumeView, kVolume, kSound,  kCamera, kDesktop,  kPlay,   kArea};
};

// The main menu's submenus and items (built in code), and the commands other windows send.
struct CommandTag {
  static constexpr int kApplicationMenu = 1;
  static constexpr int kWindowMenu = 2;
  static constexpr int kCallMenu = 3;
  static constexpr int kHelpMenu = 4;
  static constexpr int kStatusMenu = 5;
  static constexpr int kEditMenu = 6;

  // Recording: the idle record command, the recordings folder, the running recording (the record button and menu
  // item switch between the first and the last).
  static constexpr int kRecord = CallViewTag::kRecord;
  static constexpr int kRecordings = 2;
  static constexpr int kStopRecording = 3;
  static constexpr int kUpdates = 14;
  static constexpr int kSupport = 15;
  static constexpr int kReport = 16;
  static constexpr int kTrace = 17;
  static constexpr int kAbout = 18;
  static constexpr int kPreferences = 19;  // no other command has this tag
  static constexpr int kPaste = 21;        // the dial line takes the clipboard's number
  static constexpr int kAddressBook = 22;
  static constexpr int kMessages = 23;
  static constexpr int kHistory = 24;
  static constexpr int kMute = CallViewTag::kMute;
  static constexpr int kPhone = MainWindowTag::kKeypad;
  static constexpr int kMissed = 30;
  static constexpr int kPeers = 33;
  static constexpr int kStartAtLogin = 35;
  // The own presence states, each the state plus kPresenceOffset.
  static constexpr int kFirstPresence = 40;
  static constexpr int kLastPresence = 46;
  static constexpr int kPresenceOffset = 38;
  static constexpr int kModalOK = 55;
  static constexpr int kModalCancel = 56;
  static constexpr int kMessageNotice = 64;  // a notice view that opens the messages and hides
  static constexpr int kDaylite = 65;        // the current call's contact in the Daylite application
  static constexpr int kDoNotDisturb = 78;
  static constexpr int kVoiceMail = 80;
  static constexpr int kDefaultLevel = 96;  // the stay-on-top item while on top
  static constexpr int kStayOnTop = 97;
  static constexpr int kHide = MainWindowTag::kMinimise;
  static constexpr int kClose = MainWindowTag::kClose;
};

// The in-window alert's tags: which question it asks.
struct AlertTag {
  static constexpr int kQuit = 0;
  static constexpr int kVoiceMail = 1;
};

}  // namespace app
