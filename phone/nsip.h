// NSIP, the SIP manager: the live account set, the start and stop of SIP, the registration of every active account
// (through the DNS worker), the credentials the stack asks for, sleep and wake, presence privacy, the observers of
// logging, call and mute changes, and the dispatch of the SIP events the event thread hands over (NSIP(_handler),
// in nsip_handler.cpp and registration_results.cpp).
//
// Threads: main thread only; the event thread and the DNS worker reach it through MainThread::run_and_wait. Lock:
// no operation may be called with the stack's lock held. Ownership: the manager owns the phone facade, the DNS worker
// and the live accounts (shared with the copies other components take through LoggedServers); the settings store,
// main thread, services and the seams are the caller's and must outlive it.
#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <memory>

#include "engine/calls/phone.h"
#include "phone/dns_worker.h"
#include "phone/nserver.h"
#include "phone/nsip_seams.h"
#include "phone/presence_seams.h"

namespace platform {
class QtMainThread;
class UserDefaults;
}  // namespace platform

namespace phone {

class NPreferences;

class NSIP : public QObject, public engine::SipManager, public RegistrationTarget {
  Q_OBJECT

 public:
  // The seams a manager reaches; any may be null.
  struct Seams {
    CallLines* lines = nullptr;
    MainWindowNotices* notices = nullptr;
    ContactBook* contacts = nullptr;
    PresenceBook* book = nullptr;
    MessageStore* messages = nullptr;
    FileTransfer* files = nullptr;
  };

  // init: registers with the settings store for its three notifications and starts the DNS worker.
  NSIP(NPreferences& preferences, const platform::UserDefaults& defaults, platform::QtMainThread& main_thread,
       const engine::PhoneServices& services, Seams seams, QObject* parent = nullptr);
  // dealloc: stops sound and video; the DNS worker and the phone facade go.
  ~NSIP() override;

  // The seams of the parts made after the manager (the call lines, the address book) in place of those it was made
  // with, before Start.
  void SetSeams(const Seams& seams);

  // Sets iStarted, registers the active accounts and starts sound and video.
  void Start();
  // Closing NOTIFYs, then an un-REGISTER (with its closing PUBLISH) for every logged-in account.
  void Stop();
  // Empties the live set (last step of quitting).
  void StopNow();
  bool IsStopped() const { return !iStarted; }

  const ServerList& Servers() const { return iServers; }
  engine::NPhone* Phone() { return iPhone.get(); }
  // The logged-in live accounts of the manager, in live-set order; empty when there is none.
  static ServerList LoggedServers();
  void AddServer(const ServerPtr& server);
  bool AnyActiveServers() const;
  void UpdateServer(const NServer& server, const QVariant& value, const QString& key);
  int NumberOfWaitingServers() const;

  // The call side of the dispatch (null: call events get only the tail).
  void SetCallEvents(CallEvents* events) { call_events_ = events; }
  void SetDontDisturb(bool on) { iDontDisturb = on; }
  bool DontDisturb() const { return iDontDisturb; }

  // The registration cycle: the accounts that must register again (null: none in particular).
  void UpdateRegistrations(const ServerList& again);
  // RegistrationTarget: [account, n] and [account, flag], from the DNS worker.
  void SendRegisterNotification(const ServerPtr& server, int waiting) override;
  void Register(const ServerPtr& server, int flag) override;
  // engine::SipManager.
  void SIPHandler(sipua::sipua_event event) override;
  void AddAuthInfo(const std::vector<std::string>& info) override;

  // Resolves the account's host (without a ":port") into `decAddrArray`, at most 5 addresses; NO for an empty or
  // numeric address or a failed look-up.
  static bool DecodeServerAddress(NServer& server);
  // A live account on the local address, else a new peer-to-peer pseudo-account for the peer; the caller holds it.
  ServerPtr CreateP2PLocalServer(const QString& peer_address);
  void RemoveLocalServers();

  // NOTIFY to a watcher after the user allowed or refused it.
  void SpyUserResponseAllow(bool allowed, int did);

  // Every 60 s while started: SUBSCRIBEs for the watched contacts that have no subscription and were not refused.
  void SubscribeTimer();
  // A presence subscription refused with 404, never tried again.
  void AddNotValidSubscriptionForServer(const QString& host, const QString& user);
  // YES when block list 2 (in force) holds the caller's user part or its address-book name.
  bool IsPersonBlocked(const QString& user) const;

  // Sleep and wake: un-REGISTERs before sleep; after a wake a Start 15 s later.
  void GoingToSleep();
  void WakeUp();

  // Observer lists: a target is added when it has the method of that signature and is not listed yet.
  bool RegisterForLoggingChangeNotification(QObject* target);  // LoggingChangeNotification()
  bool RegisterForCallChangeNotification(QObject* target);     // CallStateChangeNotification(bool)
  bool RegisterForMuteChangeNotification(QObject* target);     // MuteChangeNotification(bool)

  // The account and line an event belongs to.
  ServerPtr GetServerTheMessageGoesFor(const sipua::sipua_event& event) const;
  CallLine* GetLineTheMessageGoesFor(const sipua::sipua_event& event) const;
  // The failure text of the dispatch's tail on the line.
  static void SetMessageForLine(CallLine* line, const NServer* server, const sipua::sipua_event& event);

 public slots:
  // From the settings store.
  void PrefsChangeNotification(const phone::ServerList& servers);
  void PrefsSideChangeNotification(const phone::ServerList& servers);
  void PrivacyHasChanged(const QStringList& blocked, const QStringList& unblocked);

 signals:
  void LoggingChangeNotification();
  void CallStateChangeNotification(bool up);
  void MuteChangeNotification(bool muted);

 private:
  ServerPtr live_equal_to(const NServer& server) const;
  void schedule_register(const ServerPtr& server, std::chrono::milliseconds delay);
  void notify_watcher_of(const QString& name, int presence);
  // Registration results (registration_results.cpp): false when the handler returns without its tail.
  bool registration_result(const sipua::sipua_event& event, CallLine* line, const ServerPtr& server);
  void registration_succeeded(const sipua::sipua_event& event, const ServerPtr& server, bool& reregister);
  // Which failure retry was started: none (bookkeeping follows), or one that goes straight to the tail.
  bool retry_failed_registration(const sipua::sipua_event& event, const ServerPtr& server, bool& reregister);
  bool line_busy(const NServer& server) const;
  void registration_bookkeeping(const sipua::sipua_event& event, CallLine* line, const ServerPtr& server,
                                bool reregister);
  void RegistrationManagement(const sipua::sipua_event& event, CallLine* line, const ServerPtr& server);
  bool UpdateSipRegStateForMessage(const sipua::sipua_event& event, const NServer& server);
  void publish_answered(const sipua::sipua_event& event, const ServerPtr& server);
  // Presence, messages and watchers (nsip_presence.cpp, nsip_messages.cpp, nsip_watchers.cpp).
  void presence_event(const sipua::sipua_event& event);
  void Notify(const sipua::sipua_event& event);
  void subscription_closed(const sipua::sipua_event& event);
  void subscription_refused(const sipua::sipua_event& event);
  void IMMessage(sipua::sipua_event& event);
  void MessageFailure(const sipua::sipua_event& event);
  void CheckAgainstSpy(const sipua::sipua_event& event);
  void CheckWhoSubscribeMe(const sipua::sipua_event& event);
  // The notice of a contact coming or going, under the contact's address-book name or its user.
  void presence_notice(const char* title_key, const char* text_key, const QString& user, const QString& host,
                       const QString& image);

  NPreferences& preferences_;
  const platform::UserDefaults& defaults_;
  platform::QtMainThread& main_thread_;
  engine::PhoneServices services_;
  Seams seams_;
  bool iStarted = false;
  bool iDontDisturb = false;
  CallEvents* call_events_ = nullptr;
  QList<QPointer<QObject>> iNotificationTargets;
  QList<QPointer<QObject>> iNotificationCallTargets;
  QList<QPointer<QObject>> iNotificationMuteTargets;
  QHash<QString, QString> iSIPRegState;
  std::unique_ptr<engine::NPhone> iPhone;
  ServerList iServers;
  QList<std::pair<QString, QString>> iNotValidSubscriptions;  // (host, user)
  QTimer iSubscribeTimer;
  DnsWorker iSIPCommands;
};

}  // namespace phone
