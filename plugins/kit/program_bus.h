// The program as the plug-ins reach it on the session bus: the owner of its name, a wait for an owner, and a call
// that is sent again while the program has not installed its handler yet.
//
// Main thread of a QCoreApplication only. The waits run the caller's event loop (a local QEventLoop with a
// QDBusServiceWatcher and timers), so the host's windows are served meanwhile.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <chrono>

namespace plugin_kit {

inline constexpr char kServiceName[] = "com.qelm.Tavrinolex";
inline constexpr char kServicePath[] = "/com/qelm/Tavrinolex";
inline constexpr char kServiceInterface[] = "com.qelm.Tavrinolex";

// How long a plug-in waits for a program it started to take its name and answer.
inline constexpr std::chrono::milliseconds kLaunchWait{10000};
// The pause before a call that met an uninstalled handler is sent again.
inline constexpr std::chrono::milliseconds kRetryPause{100};

struct BusOwner {
  QString unique_name;  // empty when the name has no owner
  unsigned pid = 0;     // 0 when it could not be read
};

// The owner of `name` now (NameHasOwner, GetNameOwner, GetConnectionUnixProcessID).
BusOwner OwnerOf(const QDBusConnection& bus, const QString& name);

// Waits until `name` has an owner or `limit` has passed; whether it has one.
bool WaitForOwner(const QDBusConnection& bus, const QString& name, std::chrono::milliseconds limit);

// Calls `call` and waits for its answer; an UnknownMethod or UnknownObject error (the handler not installed yet) sends
// it again after kRetryPause until `limit` has passed. The last answer.
QDBusMessage CallRetryingUnknownMethod(const QDBusConnection& bus, const QDBusMessage& call,
                                       std::chrono::milliseconds limit);

// Sends `call` asking no reply, then makes one round trip to the bus daemon, so that the call has left this process
// when this returns (a host may end right after). Whether it was sent.
bool SendWithoutReply(const QDBusConnection& bus, const QDBusMessage& call);

}  // namespace plugin_kit
