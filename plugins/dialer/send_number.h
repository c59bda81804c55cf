// The dialer plug-in's hand-over of a number to the program: the DialerEvent call on the program's bus name, the
// program started from its last start's folder when nobody owns the name.
//
// Main thread of the host only; blocks the caller (running its event loop) for at most about 10 s after a start.
#pragma once

#include <QByteArray>

namespace dialer {

// The dialer's version text when the host gives none.
inline constexpr char kDefaultVersion[] = "1.2";
// The program's bound on a dialed number, its terminating zero byte included.
inline constexpr int kNumberBound = 1024;

// Whether the number can be handed over: not empty, no control characters, within kNumberBound with its zero byte.
bool IsDialableNumber(const QByteArray& number);

// Calls DialerEvent with [host version and its zero byte, number and its zero byte, int16 call-now flag 1 or 0];
// `host_version` empty means kDefaultVersion. True when the call was answered without error; false for a number that
// is not dialable, without a usable LastStartPath, when the started program took no name within 10 s, or on an error
// answer.
bool SendNumber(const QByteArray& number, bool call_now, const QByteArray& host_version);

}  // namespace dialer
