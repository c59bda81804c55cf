// The SIP-CC tests' server and their event-loop helpers.
#include "sipcc_server.h"

#include <QCoreApplication>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "peers/log_tail.h"

namespace sipcc_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Both waits below end as soon as their condition holds, so this length is spent only on a
// failure.
constexpr auto kBrokenBuildBound = 20s;

// The two ports the server writes once it listens.
std::pair<quint16, quint16> wait_for_ports(const fs::path& port_file, peers::Process& server, const fs::path& log) {
  // A steady clock keeps a change of the system time from cutting the wait short or stretching it.
  const auto end = std::chrono::steady_clock::now() + kBrokenBuildBound;
  while (!fs::exists(port_file)) {
    // A server that exits early ends the wait at once, with its log in the error.
    if (std::chrono::steady_clock::now() > end || !server.running())
      throw std::runtime_error("the SIP-CC server did not start: " + peers::log_tail(log.string()));
    std::this_thread::sleep_for(20ms);
  }
  std::ifstream in(port_file);
  int tls = 0;
  int control = 0;
  in >> tls >> control;
  return {static_cast<quint16>(tls), static_cast<quint16>(control)};
}

}  // namespace

// The bound is a timer on the same event loop, so it runs out only while events are processed.
// `done` is asked first, and once more at the end for a change that came with the last events.
bool WaitUntil(const std::function<bool()>& done) {
  QTimer bound;
  bound.setSingleShot(true);
  bound.start(kBrokenBuildBound);
  while (!done() && bound.isActive()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  return done();
}

SipCcServer::SipCcServer(const sipua_test::TestCertificates& certificates, const std::string& certificate) {
  const fs::path port_file = folder_.path() / "ports";
  const fs::path log = folder_.path() / "server.log";
  process_ = std::make_unique<peers::Process>(
      std::vector<std::string>{"/usr/bin/python3", TVX_SIPCC_SERVER, certificates.path(certificate + ".pem"),
                               certificates.path(certificate + ".key"), port_file.string()},
      log);
  const auto [tls, control] = wait_for_ports(port_file, *process_, log);
  port_ = tls;
  // Connected before connectToHost, so the first line from the server already finds its reader.
  QObject::connect(&control_, &QTcpSocket::readyRead, [this] { ReadControl(); });
  control_.connectToHost(QStringLiteral("127.0.0.1"), control);
  if (!WaitUntil([this] { return control_.state() == QAbstractSocket::ConnectedState; }))
    throw std::runtime_error("no control connection to the SIP-CC server: " + peers::log_tail(log.string()));
}

// Base64 keeps line ends in the payload from ending the command: "hi\n" goes out as "send aGkK".
void SipCcServer::Send(const QByteArray& bytes) { control_.write("send " + bytes.toBase64() + "\n"); }

void SipCcServer::CloseClient() { control_.write("close\n"); }

void SipCcServer::ReadControl() {
  control_input_.append(control_.readAll());
  // One read may hold several lines or part of one: after "connected\nrecv aG" one command runs
  // and "recv aG" waits for its rest.
  for (qsizetype end = control_input_.indexOf('\n'); end >= 0; end = control_input_.indexOf('\n')) {
    Command(control_input_.left(end));
    control_input_.remove(0, end + 1);
  }
}

void SipCcServer::Command(const QByteArray& line) {
  const qsizetype space = line.indexOf(' ');
  const QByteArray word = space < 0 ? line : line.left(space);
  if (word == "recv") {
    received_.append(QByteArray::fromBase64(line.mid(space + 1)));
  } else {
    events_.append(QString::fromLatin1(word));
  }
}

}  // namespace sipcc_test
