// DnsWorker: the DNS worker's thread and its lookup of each account.
#include "phone/dns_worker.h"

#include <arpa/inet.h>

#include <future>
#include <vector>

#include "engine/stun/stun.h"
#include "phone/ndns.h"

namespace phone {

namespace {

constexpr std::size_t kResultSize = 1024;

// RFC 3263 4.2: a numeric host or one with an explicit port is used as it is, without an SRV lookup (which for such
// a name could only fail, after a round trip to the name server).
bool srv_applies(const QString& target) {
  if (target.isEmpty() || target.contains(QLatin1Char(':')) || target.startsWith(QLatin1Char('['))) return false;
  in_addr numeric{};
  return inet_pton(AF_INET, target.toUtf8().constData(), &numeric) != 1;
}

// The SRV result of the domain, or null.
QString srv_server(const QString& domain) {
  if (!srv_applies(domain)) return {};
  char answer[kResultSize];
  const QByteArray name = domain.toUtf8();
  return NDNS::FindServer(name.constData(), answer, sizeof answer) == 1 ? QString::fromUtf8(answer) : QString();
}

}  // namespace

const QStringList& DnsWorker::UnresolvedProviders() {
  static const QStringList providers{QStringLiteral("sip.callcentric.com"), QStringLiteral("sipgate.de"),
                                     QStringLiteral("sipgate.co.uk"), QStringLiteral("voip.eutelia.it")};
  return providers;
}

void resolve_servers(NServer& server) {
  const QString address = server.text("address");
  const QString proxy = server.text("oproxy");
  QString registrar = QStringLiteral("sip:") + address;
  if (!DnsWorker::UnresolvedProviders().contains(address)) {
    if (proxy.isEmpty() || proxy == address) {
      const QString found = srv_server(address);
      if (!found.isEmpty()) registrar = QStringLiteral("sip:") + found;
    } else {
      const QString found = srv_server(proxy);
      server.setValue(QStringLiteral("<sip:%1;lr>").arg(found.isEmpty() ? proxy : found), QStringLiteral("dnsRoute"));
    }
  }
  server.setValue(registrar, QStringLiteral("registrar"));
}

DnsWorker::DnsWorker(media::MainThread& main_thread, QObject* parent)
    : QObject(parent), main_thread_(main_thread), loop_object_(new QObject) {
  loop_object_->moveToThread(&thread_);
  connect(&thread_, &QThread::finished, loop_object_, &QObject::deleteLater);
  thread_.setObjectName(QStringLiteral("DNS worker"));
  thread_.start();
}

DnsWorker::~DnsWorker() {
  thread_.quit();
  thread_.wait();
}

void DnsWorker::DNSLookup(RegistrationTarget& manager, const ServerList& servers) {
  ServerList copies;
  for (const ServerPtr& server : servers) {
    if (server != nullptr) copies.append(server->copy());
  }
  QMetaObject::invokeMethod(
      loop_object_, [this, &manager, copies] { lookup(manager, copies); }, Qt::QueuedConnection);
}

void DnsWorker::lookup(RegistrationTarget& manager, const ServerList& copies) {
  if (!main_thread_.run_and_wait([&] {
        for (const ServerPtr& server : copies) manager.SendRegisterNotification(server, 1);
      }))
    return;
  // The accounts' name lookups run side by side, each on its own copy; the REGISTERs go out in the list's order as
  // soon as each account is resolved. The futures wait for every lookup also when the main thread refuses work.
  std::vector<std::future<void>> resolved;
  resolved.reserve(static_cast<std::size_t>(copies.size()));
  for (const ServerPtr& server : copies)
    resolved.push_back(std::async(std::launch::async, [server] { resolve_servers(*server); }));
  for (qsizetype index = 0; index < copies.size(); ++index) {
    resolved[static_cast<std::size_t>(index)].wait();
    const ServerPtr& server = copies[index];
    // STUN changes the stack's address tables: one account at a time.
    const QString stun = server->text("stun");
    if (!stun.isEmpty())
      engine::STUN_Map_Addresses(server->text("user").toUtf8().constData(), stun.toUtf8().constData());
    if (!main_thread_.run_and_wait([&] { manager.Register(server, 0); })) return;
  }
}

}  // namespace phone
