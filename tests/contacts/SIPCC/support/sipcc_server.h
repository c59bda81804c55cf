// The SIP-CC tests' server: sipcc_server.py under /usr/bin/python3, a TLS listener on a loopback port of its own
// choosing with one of the stack tests' certificates, steered and heard through a plain control connection. It and
// the code under test share the test's Qt event loop.
#pragma once

#include <QByteArray>
#include <QStringList>
#include <QTcpSocket>
#include <functional>
#include <memory>
#include <string>

#include "peers/process.h"
#include "peers/temp_dir.h"
#include "support/test_certificates.h"

namespace sipcc_test {

// Runs the event loop until `done` holds; false when it does not within a bound meant only for a broken build.
bool WaitUntil(const std::function<bool()>& done);

class SipCcServer {
 public:
  // Serves with `certificate`.pem and its key from `certificates`. Throws when the server does not come up.
  SipCcServer(const sipua_test::TestCertificates& certificates, const std::string& certificate);

  quint16 port() const { return port_; }
  // Writes the bytes to the connected client.
  void Send(const QByteArray& bytes);
  // Closes the client's connection from the server's side.
  void CloseClient();

  // Every byte the clients wrote, in order.
  const QByteArray& received() const { return received_; }
  // What happened to the connections: "connected", "refused", "closed", in order.
  const QStringList& events() const { return events_; }

 private:
  void ReadControl();
  void Command(const QByteArray& line);

  peers::TempDir folder_{"tvx-sipcc-"};
  std::unique_ptr<peers::Process> process_;
  quint16 port_ = 0;
  QTcpSocket control_;
  QByteArray control_input_;
  QByteArray received_;
  QStringList events_;
};

}  // namespace sipcc_test
