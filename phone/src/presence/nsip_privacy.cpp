// NSIP: presence privacy (the NOTIFYs to watchers that were allowed, refused, blocked or unblocked) and sleep.
#include <QThread>
#include <QtDebug>

#include "engine/calls/presence.h"
#include "phone/corrected_number.h"
#include "phone/nsip.h"
#include "platform/main_thread.h"

namespace phone {

namespace {

using namespace std::chrono_literals;

// Tells watchers how they now stand with the user, and takes the accounts through sleep and
// wake-up. A name from the block list is turned into a watcher's dialog id, and a NOTIFY goes out
// on that dialog. GoingToSleep stops the accounts and holds the thread for a while; WakeUp empties
// the account list and starts again after a delay.
constexpr int kActive = 2;
constexpr int kTerminated = 3;
constexpr int kOwnState = 2;
constexpr int kClosed = 8;
constexpr const char* kPresence = "presence";
constexpr unsigned long kLeaveTimePerAccountMs = 2000;
constexpr auto kWakeDelay = 15s;

// The dialog id of the watcher with that user, 0 when none.
int watcher_of(const QString& user) { return engine::jinsubscription_get_for_user(user.toUtf8().constData(), nullptr); }

}  // namespace

// Refusing terminates the subscription, unlike a later block through PrivacyHasChanged, which
// keeps it active and only reports closed.
void NSIP::SpyUserResponseAllow(bool allowed, int did) {
  engine::__jinsubscription_send_notify(did, allowed ? kActive : kTerminated, 0, allowed ? kOwnState : kClosed,
                                        kPresence);
}

void NSIP::notify_watcher_of(const QString& name, int presence) {
  // The name may itself be a number, so it is tried first; a hit ends the search. Otherwise each
  // SIP number of the contact that has a watcher gets the NOTIFY.
  int did = watcher_of(CorrectedNumber(name, defaults_));
  if (did > 0) {
    engine::__jinsubscription_send_notify(did, kActive, 0, presence, kPresence);
    return;
  }
  if (seams_.contacts == nullptr) return;
  for (const QString& number : seams_.contacts->SipNumbersForName(name)) {
    did = watcher_of(CorrectedNumber(number, defaults_));
    if (did > 0) engine::__jinsubscription_send_notify(did, kActive, 0, presence, kPresence);
  }
}

void NSIP::PrivacyHasChanged(const QStringList& blocked, const QStringList& unblocked) {
  for (const QString& name : blocked) notify_watcher_of(name, kClosed);
  for (const QString& name : unblocked) notify_watcher_of(name, kOwnState);
}

void NSIP::GoingToSleep() {
  qInfo("Going to sleep...");
  // Counted before Stop(), because the wait depends on the accounts logged in until now: three of
  // them give 6000 ms.
  const qsizetype logged = LoggedServers().size();
  Stop();
  iStarted = true;
  // The un-REGISTERs must leave before the system sleeps.
  QThread::msleep(kLeaveTimePerAccountMs * static_cast<unsigned long>(logged));
}

void NSIP::WakeUp() {
  qInfo("Awaking...");
  iServers.clear();
  if (AnyActiveServers() && seams_.lines != nullptr) seams_.lines->ShowNetWait();
  main_thread_.post_after(this, kWakeDelay, [this] { Start(); });
}

}  // namespace phone
