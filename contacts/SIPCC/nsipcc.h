// NSIPCC, a client of a SIP-CC call-control and presence server: one TLS connection (port 8443, the system's trust
// roots, the host name checked) that registers the user with a presence text, subscribes to other users' presence,
// sends text messages, and decodes the server's replies and its NOTIFY, INFO and MESSAGE requests for a delegate.
// Nothing in the program creates one; it is complete on its own, to be attached later.
//
// Threads: create, use and destroy the client on one thread that runs a Qt event loop, and call Connect on it; the
// reading, the 1 s send retries and the refreshes all run there. The delegate is the caller's and is not owned: it
// must outlive the client or be replaced first. The password is kept in memory only, for the Basic authorization.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "contacts/SIPCC/sipcc_delegate.h"

class QSslSocket;
class QTimer;

namespace contacts {

namespace sipcc {
class MessageReader;
}

class NSIPCC : public QObject {
  Q_OBJECT

 public:
  static constexpr quint16 kPort = 8443;

  explicit NSIPCC(QObject* parent = nullptr);
  ~NSIPCC() override;

  // The Call-ID of MESSAGEs to `user` (in place of the registration's); empty when none was added.
  void AddCallId(const QString& call_id, const QString& user);
  void RemoveCallIdForUser(const QString& user);
  QString GetCallIdForUser(const QString& user) const;

  void SetDelegate(SIPCCDelegate* delegate) { iDelegate = delegate; }

  // Opens the TLS connection to `server` (an address or a host name, which the certificate must name) at `port`,
  // replacing any earlier one. False for an empty host. Whether it opens is logged; until then commands wait.
  bool Connect(const QString& server, quint16 port = kPort);

  // With a user: registers it (every "@" written "%40") with the presence text for 3600 s and a new Call-ID.
  // Without: unregisters the stored user (Expires 0), forgets the subscriptions and cancels every refresh.
  void RegisterUser(const QString& user, const QString& password, const QString& presence);
  // Unregisters with the presence "offline" when a user is registered.
  void Unregister();
  // Registers the stored user again with a new presence text, or with the stored one.
  void SetPresence(const QString& presence);
  void Reregister();
  // Subscribes to a user's presence; nothing while no user is registered.
  void SubscribeUser(const QString& user);
  // Sends `text` to `user`; nothing while no user is registered, or when the text is empty or not plain ASCII.
  void SendMessage(const QString& text, const QString& user);

  // The last message received: "msg-header", "cseq", "content-length", "call-id", "expires", "from", "from-user",
  // "body" (bytes), and what its kind adds ("presence-status", "keyb-info", "answer-user", "answer-msg",
  // "cmd-name").
  const QVariantMap& iLastReply() const { return iLastReplyMap; }
  // The first word of the last command written.
  const QString& iLastCommand() const { return iLastCommandWord; }
  // Kept for the owner; the client never sets them.
  const QString& iLastReason() const { return iLastReasonText; }
  void setILastReason(const QString& reason) { iLastReasonText = reason; }
  int iLastCode() const { return iLastCodeValue; }
  void setILastCode(int code) { iLastCodeValue = code; }
  const QString& iServer() const { return iServerHost; }
  const QString& iUser() const { return iUserName; }
  const QString& iCallId() const { return iCallIdText; }
  const QString& iPresence() const { return iPresenceText; }
  // True from the TLS connection's opening to its error or end.
  bool iConnected() const { return iConnectedFlag; }

  // The delay of the pending refresh of the registration (method "REGISTER") or of the subscription to `user`
  // (method "SUBSCRIBE"); none when no such refresh is pending.
  std::optional<std::chrono::milliseconds> PendingRefresh(const QString& method, const QString& user = {}) const;

 private:
  void SendCommand(const QByteArray& command);
  void AttemptSend();
  void ReceiveCommand();
  void Dispatch();
  void CommandReply();
  void CheckExpireTime(const QString& method);
  void NotifyReceived();
  void InfoReceived();
  void CmdNotifyReceived();
  void TellDelegate(const QString& command_name);
  void ScheduleRefresh(const QString& key, std::chrono::milliseconds delay, const std::function<void()>& resend);
  void CancelRefreshes();
  void Opened();
  void Failed();
  void Ended();
  // Drops the connection without further events; the socket goes once control is back in the event loop.
  void DropSocket();
  QString AddressLabel() const;

  QSslSocket* iSocket = nullptr;  // a child; null while not connecting or connected
  std::unique_ptr<sipcc::MessageReader> iReader;
  QList<QByteArray> iCommands;
  std::map<QString, int> iSubscriptions;                  // user -> CSeq of the last SUBSCRIBE
  std::map<QString, QString> iCallIDS;                    // user -> Call-ID of MESSAGEs
  std::map<QString, std::unique_ptr<QTimer>> iRefreshes;  // "REGISTER" or "SUBSCRIBE <user>" -> its re-send
  QString iLastCommandWord;
  QString iLastReasonText;
  int iLastCodeValue = 0;
  QString iServerHost;
  quint16 iPort = kPort;
  QString iUserName;
  QString iPass;
  QString iCallIdText;
  QString iPresenceText;
  bool iRegistered = false;  // from a REGISTER with a user to the un-REGISTER
  bool iConnectedFlag = false;
  SIPCCDelegate* iDelegate = nullptr;
  QVariantMap iLastReplyMap;
};

}  // namespace contacts
