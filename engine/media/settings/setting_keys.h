// The names of the user defaults the program reads and writes, one constant per key, so that a misspelt key is a
// compile error rather than a setting nobody reads. The .ui layouts name the keys their controls are bound to as
// text ("key" properties); those are the same names. Constants only: any thread.
#pragma once

namespace setting {

// The accounts and the account chosen in the preferences window.
inline constexpr char kSipArray[] = "sipArray";
inline constexpr char kSelectedSip[] = "selectedSip";
inline constexpr char kSipPort[] = "sipPort";
inline constexpr char kPrefsSetTab[] = "prefsSetTab";

// Dialling, forwarding and the keypad.
inline constexpr char kAbConv[] = "abConv";
inline constexpr char kAbConvStr[] = "abConvStr";
inline constexpr char kPlayDial[] = "playDial";
inline constexpr char kDtmf[] = "dtmf";
inline constexpr char kUseForward[] = "useForward";
inline constexpr char kForwardNumber[] = "forwardNumber";
inline constexpr char kAskQuit[] = "askQuit";
inline constexpr char kAutoPanelSwitch[] = "autoPanelSwitch";

// Sound: devices by name, volumes, ring tone, echo cancellation.
inline constexpr char kInputN[] = "inputN";
inline constexpr char kOutputN[] = "outputN";
inline constexpr char kOutputN2[] = "outputN2";
inline constexpr char kOutputA[] = "outputA";
inline constexpr char kOutVolume[] = "outVolume";
inline constexpr char kAltVolume[] = "altVolume";
inline constexpr char kRingVolume[] = "ringVolume";
inline constexpr char kRingTone[] = "ringTone";
inline constexpr char kRingToneName[] = "ringToneName";
inline constexpr char kEchoCancel[] = "echoCancel";

// The block lists: 1 the watchers, 2 the callers, each with its switch.
inline constexpr char kBlock1[] = "block1";
inline constexpr char kBlock2[] = "block2";
inline constexpr char kBlock1Enabled[] = "block1Enabled";
inline constexpr char kBlock2Enabled[] = "block2Enabled";

// The advanced protocol and video settings.
inline constexpr char kSend101[] = "send101";
inline constexpr char kDNSevery[] = "DNSevery";
inline constexpr char kKeepAlive3[] = "keepAlive3";
inline constexpr char kUseRport[] = "useRport";
inline constexpr char kAdvSendPub[] = "advSendPub";
inline constexpr char kAdvAutoRefer[] = "advAutoRefer";
inline constexpr char kAdvAutoACK[] = "advAutoACK";
inline constexpr char kAdvFoneConn[] = "advFoneConn";
inline constexpr char kAdvSRTP[] = "advSRTP";
inline constexpr char kAdvUseLDAP[] = "advUseLDAP";
inline constexpr char kAdvUseLocalIP[] = "advUseLocalIP";
inline constexpr char kAdvKeepAlive[] = "advKeepAlive";
inline constexpr char kAdvRoute[] = "advRoute";
inline constexpr char kAdvVideoBuffer[] = "advVideoBuffer";
inline constexpr char kAdvVideoFPS[] = "advVideoFPS";
inline constexpr char kVideoFormat[] = "videoFormat";

// Launch, crash report and support.
inline constexpr char kLastStartPath[] = "LastStartPath";
inline constexpr char kVersion[] = "Version";
inline constexpr char kShowCrash[] = "ShowCrash";
inline constexpr char kSmtpCrashRelay[] = "smtpCrashRelay";
inline constexpr char kSmtpCrashTo[] = "smtpCrashTo";
inline constexpr char kSmtpSupportRelay[] = "smtpSupportRelay";
inline constexpr char kSmtpSupportTo[] = "smtpSupportTo";
inline constexpr char kSupportURL[] = "supportURL";

// The update check.
inline constexpr char kUpdateBase[] = "updateBase";
inline constexpr char kDownloadBase[] = "downloadBase";
inline constexpr char kUpdateKey[] = "updateKey";
inline constexpr char kZRUdate[] = "ZRUdate";

// The settings of the previous version, read once by the import.
inline constexpr char kPrefs[] = "Prefs";
inline constexpr char kNewFormat[] = "NewFormat";
inline constexpr char kNewPrefsFormat[] = "NewPrefsFormat";

// The address book's selected group, its sort order and what its search field matches.
inline constexpr char kABGroup[] = "ABGroup";
inline constexpr char kABSort[] = "ABSort";
inline constexpr char kABSearchType2[] = "ABSearchType2";

// The messages and the files received with them.
inline constexpr char kNameOnlyDomain[] = "nameOnlyDomain";
inline constexpr char kFileReceiveMaxSize[] = "fileReceiveMaxSize";

}  // namespace setting
