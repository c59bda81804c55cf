// The DNS worker: a thread with its own event loop that resolves each account's registrar or outbound proxy by DNS
// SRV, runs STUN for the accounts that name a server, and hands each account back to the main thread for its
// REGISTER, waiting there, before the next one.
//
// Threads: DNSLookup is called on the main thread and returns at once; the lookups run on the worker thread, one
// request at a time in arrival order, the name lookups of one request's accounts side by side on threads of their
// own. The worker reaches the manager only through MainThread::run_and_wait and never
// calls the stack (STUN takes the lock itself). Ownership: the accounts are copied; the worker writes `registrar`
// and `dnsRoute` into its copies, which the manager's Register takes over. The manager and the main thread must
// outlive the worker.
#pragma once

#include <QObject>
#include <QStringList>
#include <QThread>

#include "engine/media/sound/sound_host.h"
#include "phone/nserver.h"

namespace phone {

// What the worker asks of the manager, on the main thread while it waits.
class RegistrationTarget {
 public:
  virtual ~RegistrationTarget() = default;
  virtual void SendRegisterNotification(const ServerPtr& server, int waiting) = 0;
  virtual void Register(const ServerPtr& server, int flag) = 0;
};

class DnsWorker : public QObject {
  Q_OBJECT

 public:
  // Providers whose registrar and route are never resolved.
  static const QStringList& UnresolvedProviders();

  explicit DnsWorker(media::MainThread& main_thread, QObject* parent = nullptr);
  // Quits the loop and waits for the lookup under way; the main thread must not be needed by it then (its
  // run_and_wait refusing work), or the wait ends only when it is served.
  ~DnsWorker() override;

  // DNSLookup:servers: one-way; accounts null in the list are skipped.
  void DNSLookup(RegistrationTarget& manager, const ServerList& servers);

 private:
  void lookup(RegistrationTarget& manager, const ServerList& copies);

  media::MainThread& main_thread_;
  QThread thread_;
  QObject* loop_object_;  // lives on thread_, deleted when it ends
};

// Resolves the account's registrar or outbound proxy into `registrar` and `dnsRoute` (step 3 and 4 of a lookup).
void resolve_servers(NServer& server);

}  // namespace phone
