// NSIP: creation, start and stop, and the registration cycle.
#include "phone/nsip.h"

#include <QtDebug>

#include "engine/calls/phone_config.h"
#include "phone/npreferences.h"
#include "phone/nsip_commands.h"
#include "phone/nspy_detector.h"
#include "platform/main_thread.h"
#include "requests/request_context.h"
#include "support/observer_targets.h"

namespace phone {

namespace {

using namespace std::chrono_literals;

// Creates the SIP manager, starts and stops it, and keeps the live accounts in iServers in step
// with the stored ones. Start and a preference change both run through UpdateRegistrations, which
// creates the phone on first use, drops or keeps each live account and hands the rest to a DNS
// lookup. Register sends one account's REGISTER and, when sending fails, posts itself again on the
// main thread. Side changes take a shorter way that swaps the account object and leaves the
// registration alone.
constexpr auto kRegisterRetry = 2s;
constexpr auto kSubscribePeriod = 60s;
// Set by the constructor and cleared by the destructor only while it still names that object, so a
// newer manager is not unhooked by an older one going away.
NSIP* sSIP = nullptr;  // main thread only

// Settings copied from the stored account into the live one at every update, so they take effect
// without replacing the live object and its registration state.
const char* const kKeptSideKeys[] = {"videoCodec", "videoFormat", "codec", "codecOrder", "rtpPort"};

}  // namespace

NSIP::NSIP(NPreferences& preferences, const platform::UserDefaults& defaults, platform::QtMainThread& main_thread,
           const engine::PhoneServices& services, Seams seams, QObject* parent)
    : QObject(parent),
      preferences_(preferences),
      defaults_(defaults),
      main_thread_(main_thread),
      services_(services),
      seams_(seams),
      iSIPCommands(main_thread) {
  sSIP = this;
  NSIPCommands::SetSettings(&preferences_);
  NSIPCommands::SetMainThread(&main_thread_);
  // LoggedServers reads the live manager, so the source stays valid after this one is gone.
  set_request_logged_accounts(&NSIP::LoggedServers);
  NSpyDetector::SetAddrBook(seams_.book);
  NSpyDetector::SetPreferences(&preferences_, &defaults_);
  iSubscribeTimer.setInterval(kSubscribePeriod);
  connect(&iSubscribeTimer, &QTimer::timeout, this, &NSIP::SubscribeTimer);
  preferences_.RegisterForChangeNotification(this);
  preferences_.RegisterForSideChangeNotification(this);
  preferences_.RegisterForPrivacyChangeNotification(this);
}

void NSIP::SetSeams(const Seams& seams) {
  seams_ = seams;
  // The detector is given the book separately, so it has to be told here as well or it would go on
  // with the former one.
  NSpyDetector::SetAddrBook(seams_.book);
}

NSIP::~NSIP() {
  // The work posted by schedule_register holds a plain this and would run on a destroyed object if
  // it stayed queued.
  main_thread_.cancel_delayed_for(this);
  NSpyDetector::SetAddrBook(nullptr);
  NSpyDetector::SetPreferences(nullptr, nullptr);
  NSIPCommands::SetMainThread(nullptr);
  if (iPhone) {
    iPhone->StopSound();
    iPhone->StopVideo();
  }
  iStarted = false;
  if (sSIP == this) sSIP = nullptr;
}

void NSIP::Start() {
  iStarted = true;
  // Has to come before the two calls below: it creates iPhone on the first start, and they use it
  // unchecked.
  UpdateRegistrations({});
  iPhone->StartSound();
  iPhone->StartVideo();
  iSubscribeTimer.start();
}

void NSIP::Stop() {
  iSubscribeTimer.stop();
  NSIPCommands::NotifySubscribers();
  iStarted = false;
  // Un-REGISTERs the logged accounts but leaves iServers filled, unlike StopNow, which empties the
  // list and sends nothing.
  for (const ServerPtr& server : LoggedServers()) NSIPCommands::UnRegister(server);
}

void NSIP::StopNow() {
  iServers.clear();
  iStarted = false;
}

void NSIP::UpdateRegistrations(const ServerList& again) {
  const ServerList stored = preferences_.Servers();
  ServerList active;
  int transport = engine::PHONE_TRANSPORT_UDP;
  for (const ServerPtr& server : stored) {
    if (!server->IsActive()) continue;
    server->setValue(0, QStringLiteral("registerCount"));
    active.append(server);
    // One transport serves all accounts: the last active account in the stored order decides, and
    // UDP holds when none is active.
    transport = static_cast<int>(server->number(QStringLiteral("protocol")));
  }
  if (!iPhone) {
    // The transport is fixed from here on; changing it restarts the application.
    iPhone = engine::NPhone::initWithData(services_);
    gPhoneConfig.transport = transport;
    iPhone->StartCommunication(*this);
  }
  // What remains in active after this loop is what gets looked up. Take A live and logged, B live
  // but listed in again, and C new: A is removed from active, B is un-REGISTERed and stays, C was
  // never live, so the lookup gets B and C.
  for (const ServerPtr& live : ServerList(iServers)) {
    const qsizetype index = indexOfObject(active, *live);
    if (index < 0 || containsObject(again, *live)) {
      NSIPCommands::UnRegister(live);
      continue;
    }
    for (const char* key : kKeptSideKeys) live->setValue(active[index]->valueForKey(key), key);
    if (live->IsLogged()) active.removeAt(index);
  }
  for (const ServerPtr& server : active) AddServer(server);
  // Runs backwards so that removeAt does not shift the entries still to be visited. An account
  // that is stored but inactive stays in iServers.
  for (qsizetype i = iServers.size() - 1; i >= 0; --i) {
    if (containsObject(stored, *iServers[i])) continue;
    NSIPCommands::UnRegister(iServers[i]);
    iServers.removeAt(i);
  }
  iSIPCommands.DNSLookup(*this, active);
}

void NSIP::Register(const ServerPtr& server, int flag) {
  if (server == nullptr) return;
  // The server passed in may be another object than the equal one in iServers, so the route,
  // registrar and resolved addresses are copied over to the live one.
  if (const ServerPtr live = live_equal_to(*server)) {
    for (const char* key : {"dnsRoute", "registrar"}) live->setValue(server->valueForKey(key), key);
    if (DecodeServerAddress(*server)) live->setValue(server->valueForKey("decAddrArray"), "decAddrArray");
  }
  const int rid = NSIPCommands::SendRegister(*server);
  if (rid == -1) {
    // With flag 0 a failed send is tried again after 2 seconds, again with flag 0, so it repeats
    // until a send succeeds. Another flag gives up and notifies the lines instead.
    if (flag == 0)
      schedule_register(server, kRegisterRetry);
    else
      SendRegisterNotification(server, 0);
    return;
  }
  if (const ServerPtr live = live_equal_to(*server)) live->setValue(rid, QStringLiteral("regId"));
}

void NSIP::schedule_register(const ServerPtr& server, std::chrono::milliseconds delay) {
  main_thread_.post_after(this, delay, [this, server] { Register(server, 0); });
}

void NSIP::SendRegisterNotification(const ServerPtr& server, int waiting) {
  if (server == nullptr || seams_.lines == nullptr) return;
  seams_.lines->RegisteringStartedNotification(server, NumberOfWaitingServers() + waiting);
}

void NSIP::AddAuthInfo(const std::vector<std::string>& info) {
  if (info.size() != 3) return;
  const QString user = QString::fromStdString(info[0]);
  // Ports are cut off on both sides, so a challenge from "host:5080" finds an account stored as
  // "host". Each account that matches host and user is handed on, not just the first.
  const QString host = QString::fromStdString(info[1]).section(QLatin1Char(':'), 0, 0);
  for (const ServerPtr& server : iServers) {
    if (server->text("address").section(QLatin1Char(':'), 0, 0) != host || server->text("user") != user) continue;
    const QByteArray auth = server->text("authName").toUtf8();
    const QByteArray password = server->EncodedPassword().toUtf8();
    NSIPCommands::AddAuthInfo(info[0].c_str(), auth.isEmpty() ? nullptr : auth.constData(), password.constData(),
                              info[2].c_str());
  }
}

void NSIP::PrefsChangeNotification(const ServerList& servers) { UpdateRegistrations(servers); }

void NSIP::PrefsSideChangeNotification(const ServerList& servers) {
  for (const ServerPtr& server : servers) {
    const qsizetype index = indexOfObject(iServers, *server);
    if (index < 0) continue;
    // The SIP states must be copied before the swap, or the new object would lose the registration
    // that is still running.
    server->CopySIPStates(*iServers[index]);
    iServers[index] = server;
  }
  if (seams_.lines != nullptr) seams_.lines->UpdateCurrentServer();
}

ServerList NSIP::LoggedServers() {
  ServerList logged;
  if (sSIP == nullptr) return logged;
  for (const ServerPtr& server : sSIP->iServers) {
    if (server != nullptr && server->IsLogged()) logged.append(server);
  }
  return logged;
}

bool NSIP::RegisterForLoggingChangeNotification(QObject* target) {
  return register_target(this, target, "LoggingChangeNotification()", iNotificationTargets);
}

bool NSIP::RegisterForCallChangeNotification(QObject* target) {
  return register_target(this, target, "CallStateChangeNotification(bool)", iNotificationCallTargets);
}

bool NSIP::RegisterForMuteChangeNotification(QObject* target) {
  return register_target(this, target, "MuteChangeNotification(bool)", iNotificationMuteTargets);
}

}  // namespace phone
