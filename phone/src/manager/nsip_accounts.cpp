// NSIP: the live account set, resolved addresses and the peer-to-peer pseudo-accounts.
#include <QRegularExpression>
#include <QUrl>

#include "dns/host_addresses.h"
#include "phone/npreferences.h"
#include "phone/nsip.h"
#include "phone/nsip_commands.h"
#include "platform/user_name.h"

namespace phone {

namespace {

// Looks after the list of live accounts: finding one by equality, adding without duplicates,
// counting those whose REGISTER is unanswered. It also resolves an account's host name and builds
// the accounts for peer-to-peer calls, which never register. CreateP2PLocalServer only returns its
// account and does not put it into iServers; RemoveLocalServers takes the local ones out again.
constexpr std::size_t kMostAddresses = 5;
constexpr int kLocalIpSize = 128;
constexpr int kPeerVideoCodec = 34;
constexpr int kPeerRtpPort = 10500;

// The characters RFC 3261 allows unescaped in a URI user part besides letters and digits.
constexpr char kUserUnreserved[] = "-_.!~*'()&=+$,;?/";

}  // namespace

// Matches by account equality and not by pointer, so a stored copy leads to the live object. Null
// when there is none.
ServerPtr NSIP::live_equal_to(const NServer& server) const {
  const qsizetype index = indexOfObject(iServers, server);
  return index < 0 ? nullptr : iServers[index];
}

void NSIP::AddServer(const ServerPtr& server) {
  if (server != nullptr && !containsObject(iServers, *server)) iServers.append(server);
}

bool NSIP::AnyActiveServers() const {
  for (const ServerPtr& server : preferences_.Servers()) {
    if (server->IsActive()) return true;
  }
  return false;
}

void NSIP::UpdateServer(const NServer& server, const QVariant& value, const QString& key) {
  if (const ServerPtr live = live_equal_to(server)) live->setValue(value, key);
}

int NSIP::NumberOfWaitingServers() const {
  int waiting = 0;
  for (const ServerPtr& server : iServers) {
    // An account waits from the moment it has a regId until an answer writes its status.
    if (server->valueForKey(QStringLiteral("regId")).isValid() &&
        !server->valueForKey(QStringLiteral("status")).isValid())
      ++waiting;
  }
  return waiting;
}

bool NSIP::DecodeServerAddress(NServer& server) {
  const QString address = server.text(QStringLiteral("address"));
  static const QRegularExpression numeric(QStringLiteral("^[0-9.]*$"));
  // False leaves decAddrArray as it was. That happens for an empty address, for one of digits and
  // dots alone, which needs no lookup, and below when the lookup finds nothing.
  if (address.isEmpty() || numeric.match(address).hasMatch()) return false;
  // The host alone: "host:5080" is no host name.
  const std::vector<std::string> found =
      ipv4_addresses(address.section(QLatin1Char(':'), 0, 0).toStdString(), kMostAddresses);
  QStringList addresses;
  for (const std::string& dotted : found) addresses.append(QString::fromStdString(dotted));
  if (addresses.isEmpty()) return false;
  server.setValue(addresses, QStringLiteral("decAddrArray"));
  return true;
}

ServerPtr NSIP::CreateP2PLocalServer(const QString& peer_address) {
  char local[kLocalIpSize] = "";
  NSIPCommands::GetLocalIP(local, sizeof local);
  const QVariant local_text = QString::fromLatin1(local);
  for (const ServerPtr& server : iServers) {
    if (server->isEqualTo(local_text)) return server;
  }
  QString name = platform::full_user_name();
  if (name.isEmpty()) name = QStringLiteral("Tavrinolex");
  auto server = std::make_shared<NServer>();
  server->setValue(peer_address, QStringLiteral("address"));
  // The full name stays readable as display name; the URI's user part must not carry blanks and the like.
  server->setValue(name, QStringLiteral("dispName"));
  // A name such as "two words" becomes "two%20words" here, while dispName keeps the blank.
  server->setValue(QString::fromLatin1(QUrl::toPercentEncoding(name, kUserUnreserved)), QStringLiteral("user"));
  server->setValue(0, QStringLiteral("codec"));
  server->setValue(kPeerVideoCodec, QStringLiteral("videoCodec"));
  server->setValue(kPeerRtpPort, QStringLiteral("rtpPort"));
  // The regId and status are filled in by hand, as no REGISTER will be sent; with a status set,
  // NumberOfWaitingServers does not count the account.
  server->setValue(NServer::kLocalRegId, QStringLiteral("regId"));
  server->setValue(1, QStringLiteral("status"));
  return server;
}

void NSIP::RemoveLocalServers() {
  bool removed = false;
  for (qsizetype i = iServers.size() - 1; i >= 0; --i) {
    if (!iServers[i]->IsLocal()) continue;
    iServers.removeAt(i);
    removed = true;
  }
  // Announced once however many accounts went, and not at all when none did, since
  // NLines::SetState calls this at the end of every answered call.
  if (removed) emit LoggingChangeNotification();
}

}  // namespace phone
