// Starting aiosmtpd and reading its Maildir.
#include "smtp_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QJsonDocument>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "peers/free_port.h"
#include "peers/port_holder.h"
#include "peers/run_program.h"

namespace crashreport_test {

namespace {

constexpr char kPython[] = "/usr/bin/python3";

// Asks for a listener by opening a loopback TCP connection and closing it at once. It can't tell
// whose listener answered, which is why the constructor also checks the port's owner.
bool accepts_connections(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

void run_openssl(const std::vector<std::string>& argv, const std::filesystem::path& folder) {
  peers::ProgramResult result = peers::run_program(argv, folder);
  if (result.exit_status != 0) throw std::runtime_error("openssl failed: " + result.output);
}

}  // namespace

SmtpServer::SmtpServer(const std::filesystem::path& folder, std::optional<TlsFiles> tls)
    : maildir_(folder / "Maildir") {
  // The port is chosen before aiosmtpd binds it, so another process can take it in between; a
  // further attempt picks a new one. The 10 s deadline below starts afresh per attempt, so five
  // hanging starts take about 50 s before the throw.
  for (int attempt = 0; attempt < 5 && process_ == nullptr; ++attempt) {
    port_ = peers::free_tcp_port();
    std::vector<std::string> argv{kPython, "-m", "aiosmtpd", "-n", "-l", "127.0.0.1:" + std::to_string(port_)};
    // With a certificate aiosmtpd would refuse mail sent before STARTTLS; --no-requiretls offers
    // TLS and still accepts plain sessions.
    if (tls) argv.insert(argv.end(), {"--tlscert", tls->certificate, "--tlskey", tls->key, "--no-requiretls"});
    argv.insert(argv.end(), {"-c", "aiosmtpd.handlers.Mailbox", maildir_.string()});
    auto started = std::make_unique<peers::Process>(argv, folder / "aiosmtpd.log");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // A server that exits, for instance because its port was taken, ends this wait early and leads
    // straight to the next attempt.
    while (started->running() && std::chrono::steady_clock::now() < deadline) {
      // Another server may listen on a port aiosmtpd could not bind.
      if (accepts_connections(port_) && peers::holds_port(started->pid(), SOCK_STREAM, port_)) {
        process_ = std::move(started);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  if (process_ == nullptr) throw std::runtime_error("aiosmtpd did not start");
}

QString SmtpServer::relay(const QString& host) const { return host + QLatin1Char(':') + QString::number(port_); }

QJsonArray SmtpServer::mails() const {
  if (!std::filesystem::exists(maildir_ / "new")) return {};
  peers::ProgramResult result = peers::run_program({kPython, TVX_READ_MAILDIR, maildir_.string()});
  if (result.exit_status != 0) throw std::runtime_error("reading the Maildir failed: " + result.output);
  return QJsonDocument::fromJson(QByteArray::fromStdString(result.output)).array();
}

TlsFiles MakeCertificate(const std::filesystem::path& folder, const std::string& name) {
  // The CA is made once per folder, so certificates for several names in one folder all verify
  // against the same ca.pem.
  if (!std::filesystem::exists(folder / "ca.pem")) {
    run_openssl({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=Test CA",
                 "-keyout", "ca.key", "-out", "ca.pem"},
                folder);
  }
  const std::string stem = "server-" + name;
  run_openssl({"openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=" + name, "-keyout", stem + ".key",
               "-out", stem + ".csr"},
              folder);
  // The host name is passed to the signing step in an extension file, because "openssl x509 -req"
  // does not take extensions over from the request by default. For "localhost" this is
  // server-localhost.ext with "subjectAltName=DNS:localhost".
  std::FILE* extensions = std::fopen((folder / (stem + ".ext")).c_str(), "w");
  std::fprintf(extensions, "subjectAltName=DNS:%s\n", name.c_str());
  std::fclose(extensions);
  run_openssl({"openssl", "x509", "-req", "-in", stem + ".csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
               "-days", "2", "-extfile", stem + ".ext", "-out", stem + ".pem"},
              folder);
  return {folder / (stem + ".pem"), folder / (stem + ".key")};
}

}  // namespace crashreport_test
