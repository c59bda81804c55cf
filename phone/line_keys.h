// The names of the keys a call line holds (NLine::Keys()): the window reads them by name through valueForKey and
// the keyChanged signal, so each is a constant here rather than text written at every use. Constants only: any
// thread.
#pragma once

namespace phone::line_key {

// The status line: its text, colour and picture, and the line's message.
inline constexpr char kStatus[] = "status";
inline constexpr char kStatusColor[] = "statusColor";
inline constexpr char kStatusImage[] = "statusImage";
inline constexpr char kMsg[] = "msg";

// The number dialled and the texts around it.
inline constexpr char kDial[] = "dial";
inline constexpr char kDialColor[] = "dialColor";
inline constexpr char kIsDialing[] = "isDialing";
inline constexpr char kInternal[] = "internal";
inline constexpr char kInternalAlign[] = "internalAlign";
inline constexpr char kTime[] = "time";

// The codecs of the call.
inline constexpr char kCodec[] = "codec";
inline constexpr char kCodecVideo[] = "codecVideo";
inline constexpr char kCodecColor[] = "codecColor";

// The peer's names.
inline constexpr char kName1[] = "name1";
inline constexpr char kName2[] = "name2";

// The call's transfer: who referred it, and the lines of a transfer under way.
inline constexpr char kRefUser[] = "refUser";
inline constexpr char kRefHost[] = "refHost";
inline constexpr char kReferredBy[] = "referredBy";
inline constexpr char kReferredCallId[] = "referredCallId";
inline constexpr char kTransferLine[] = "transferLine";
inline constexpr char kTransferTargetLine[] = "transferTargetLine";

// The call's identifier and what kind of call it is.
inline constexpr char kCallId[] = "callId";
inline constexpr char kIsDaylite[] = "isDaylite";
inline constexpr char kIsVideoCall[] = "isVideoCall";
inline constexpr char kShowMultimediaCall[] = "showMultimediaCall";
inline constexpr char kEnableMultimediaCall[] = "enableMultimediaCall";
inline constexpr char kConnectionType[] = "connectionType";
inline constexpr char kConnectionTypeImage[] = "connectionTypeImage";
inline constexpr char kConnectionTypeImageAlternate[] = "connectionTypeImageAlternate";

}  // namespace phone::line_key
