// NSIPCC's connection: the TLS socket and its events, the queue of commands with its 1 s retries, and the reading
// of whole messages out of the stream.
#include <QSslSocket>
#include <QTimer>

#include "contacts/SIPCC/nsipcc.h"
#include "sipcc_reader.h"

namespace contacts {
namespace {

constexpr std::chrono::milliseconds kSendRetry{1000};
// Decrypted bytes the socket keeps before it stops reading from the network.
constexpr qint64 kSocketBuffer = 4 * sipcc::MessageReader::kBufferSize;

const char* fault_text(sipcc::MessageReader::Fault fault) {
  return fault == sipcc::MessageReader::Fault::kBadLength ? "a Content-Length that is not a number"
                                                          : "a message over 16384 bytes";
}

}  // namespace

bool NSIPCC::Connect(const QString& server, quint16 port) {
  if (server.isEmpty()) return false;
  DropSocket();
  iServerHost = server;
  iPort = port;
  iReader = std::make_unique<sipcc::MessageReader>();
  iSocket = new QSslSocket(this);
  iSocket->setPeerVerifyMode(QSslSocket::VerifyPeer);
  iSocket->setReadBufferSize(kSocketBuffer);
  connect(iSocket, &QSslSocket::encrypted, this, &NSIPCC::Opened);
  connect(iSocket, &QSslSocket::readyRead, this, &NSIPCC::ReceiveCommand);
  connect(iSocket, &QSslSocket::disconnected, this, &NSIPCC::Ended);
  connect(iSocket, &QSslSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
    // The server's close is the end of the stream, reported by `disconnected`.
    if (error != QAbstractSocket::RemoteHostClosedError) Failed();
  });
  iSocket->connectToHostEncrypted(server, port);
  return true;
}

void NSIPCC::DropSocket() {
  if (iSocket == nullptr) return;
  iSocket->disconnect(this);
  iSocket->abort();
  iSocket->deleteLater();
  iSocket = nullptr;
  iConnectedFlag = false;
}

QString NSIPCC::AddressLabel() const { return iServerHost + QLatin1Char(':') + QString::number(iPort); }

void NSIPCC::Opened() {
  qInfo("Stream %s opened", qUtf8Printable(AddressLabel()));
  iConnectedFlag = true;
}

void NSIPCC::Failed() {
  iConnectedFlag = false;
  qWarning("Stream %s ERROR: %s (%d)", qUtf8Printable(AddressLabel()), qUtf8Printable(iSocket->errorString()),
           static_cast<int>(iSocket->error()));
  qWarning("Presence and IM will not be handled.");
  DropSocket();
}

void NSIPCC::Ended() {
  DropSocket();
  qInfo("Stream %s closed", qUtf8Printable(AddressLabel()));
  if (iDelegate != nullptr) iDelegate->SIPCC_DISCONNECT();
}

void NSIPCC::SendCommand(const QByteArray& command) {
  iCommands.append(command);
  AttemptSend();
}

void NSIPCC::AttemptSend() {
  if (iCommands.isEmpty()) return;
  if (iSocket == nullptr || !iSocket->isEncrypted()) {
    QTimer::singleShot(kSendRetry, this, &NSIPCC::AttemptSend);
    return;
  }
  const QByteArray command = iCommands.takeFirst();
  const qsizetype space = command.indexOf(' ');
  iLastCommandWord = QString::fromLatin1(space < 0 ? command : command.left(space));
  iSocket->write(command);
}

void NSIPCC::ReceiveCommand() {
  // The buffer holds one message at most, so a flood of them waits in the socket rather than in memory.
  while (true) {
    while (std::optional<QVariantMap> message = iReader->Next()) {
      iLastReplyMap = std::move(*message);
      Dispatch();
      if (iSocket == nullptr) return;  // a delegate call may have ended the connection
    }
    if (iReader->fault() != sipcc::MessageReader::Fault::kNone) break;
    const qint64 read = iReader->ReadFrom(*iSocket);
    if (read < 0) qWarning("Can't read from iStreamIn: %lld", static_cast<long long>(read));
    if (read <= 0) return;
  }
  qWarning("Stream %s: %s, connection closed", qUtf8Printable(AddressLabel()), fault_text(iReader->fault()));
  DropSocket();
  if (iDelegate != nullptr) iDelegate->SIPCC_DISCONNECT();
}

}  // namespace contacts
