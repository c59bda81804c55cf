// 10,000 presence NOTIFYs from a TLS server on a thread of its own, through the SIP-CC client's reading and decoding
// to its delegate: the time per NOTIFY, and the resident memory after the first 1,000 and after all of them. The
// server is a stand-in of our own reading of the protocol. Prints figures; nothing is compared against a limit.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "contacts/SIPCC/nsipcc.h"
#include "process_usage.h"

namespace {

constexpr int kNotifies = 10000;
constexpr int kWarmUp = 1000;
constexpr qint64 kBoundMilliseconds = 60000;

QByteArray notifies() {
  QByteArray all;
  for (int i = 0; i < kNotifies; ++i) {
    const QByteArray body =
        "<presence><edialsubstatus substatus=\"" + QByteArray(i % 2 ? "busy" : "online") + "\"/></presence>";
    all += "NOTIFY sip:alice@127.0.0.1 SIP/2.0\r\nFrom: <sip:bob" + QByteArray::number(i % 100) +
           "@127.0.0.1>\r\nCSeq: " + QByteArray::number(i) +
           " NOTIFY\r\nCall-ID: 1\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
  }
  return all;
}

// A self-signed certificate for 127.0.0.1 in `folder`, trusted by Qt's default configuration from then on.
bool make_trusted_certificate(const QTemporaryDir& folder) {
  QProcess openssl;
  openssl.start(QStringLiteral("openssl"),
                {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
                 folder.filePath("key.pem"), "-out", folder.filePath("cert.pem"), "-days", "2", "-subj",
                 "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
  const bool made =
      openssl.waitForFinished() && openssl.exitStatus() == QProcess::NormalExit && openssl.exitCode() == 0;
  if (!made) return false;
  QSslConfiguration trusted = QSslConfiguration::defaultConfiguration();
  trusted.addCaCertificates(folder.filePath("cert.pem"));
  QSslConfiguration::setDefaultConfiguration(trusted);
  return true;
}

// The server; lives on its own thread, called there by queued invocations.
class Server : public QObject {
 public:
  explicit Server(const QTemporaryDir& folder) {
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(QSslCertificate::fromPath(folder.filePath("cert.pem")).value(0));
    QFile key(folder.filePath("key.pem"));
    key.open(QIODevice::ReadOnly);
    tls.setPrivateKey(QSslKey(&key, QSsl::Ec));
    server_.setSslConfiguration(tls);
    connect(&server_, &QSslServer::pendingConnectionAvailable, this,
            [this] { client_ = qobject_cast<QSslSocket*>(server_.nextPendingConnection()); });
  }
  quint16 Listen() { return server_.listen(QHostAddress::LocalHost, 0) ? server_.serverPort() : 0; }
  void Send(const QByteArray& bytes) { client_->write(bytes); }
  bool HasClient() const { return client_ != nullptr; }

 private:
  QSslServer server_{this};
  QSslSocket* client_ = nullptr;  // the server's child
};

class NotifyCounter : public contacts::SIPCCDelegate {
 public:
  void SIPCC_MessageReceived(contacts::NSIPCC& client) override {
    if (client.iLastReply().value("cmd-name") != QStringLiteral("NOTIFY")) return;
    if (++count == kWarmUp) warm_kb = bench::own_threads_usage().resident_kb;
  }
  void SIPCC_DISCONNECT() override { disconnected = true; }

  int count = 0;
  long warm_kb = 0;
  bool disconnected = false;
};

// Runs the loop until `done`, at most a minute; whether `done` holds.
template <typename Done>
bool run_until(Done done) {
  QElapsedTimer bound;
  bound.start();
  while (!done() && bound.elapsed() < kBoundMilliseconds) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  return done();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  QTemporaryDir folder;
  if (!make_trusted_certificate(folder)) {
    std::fprintf(stderr, "openssl could not make the certificate\n");
    return 1;
  }
  QThread server_thread;
  auto owned_server = std::make_unique<Server>(folder);
  Server& server = *owned_server;
  server.moveToThread(&server_thread);
  server_thread.start();
  quint16 port = 0;
  QMetaObject::invokeMethod(
      &server, [&] { port = server.Listen(); }, Qt::BlockingQueuedConnection);

  NotifyCounter counter;
  contacts::NSIPCC client;
  client.SetDelegate(&counter);
  client.Connect(QStringLiteral("127.0.0.1"), port);
  bool server_has_client = false;
  const bool connected = run_until([&] {
    QMetaObject::invokeMethod(
        &server, [&] { server_has_client = server.HasClient(); }, Qt::BlockingQueuedConnection);
    return client.iConnected() && server_has_client;
  });
  if (!connected) {
    std::fprintf(stderr, "the client did not connect\n");
  } else {
    const QByteArray bytes = notifies();
    const long before_kb = bench::own_threads_usage().resident_kb;
    QElapsedTimer timer;
    timer.start();
    QMetaObject::invokeMethod(&server, [&server, bytes] { server.Send(bytes); });
    const bool all = run_until([&] { return counter.count == kNotifies || counter.disconnected; });
    const double total_ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    const long after_kb = bench::own_threads_usage().resident_kb;
    std::printf("SIP-CC NOTIFYs over TLS to the delegate: %d of %d in %.1f ms, %.4f ms each\n", counter.count,
                kNotifies, total_ms, total_ms / kNotifies);
    std::printf("resident memory: %ld KiB before, %ld KiB after %d, %ld KiB after all (%+ld KiB from %d on)\n",
                before_kb, counter.warm_kb, kWarmUp, after_kb, after_kb - counter.warm_kb, kWarmUp);
    if (!all) std::fprintf(stderr, "not all NOTIFYs arrived\n");
  }
  // Deleted on its own thread as that thread ends.
  owned_server.release()->deleteLater();
  server_thread.quit();
  server_thread.wait();
  return connected ? 0 : 1;
}
