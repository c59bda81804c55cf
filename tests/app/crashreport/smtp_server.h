// aiosmtpd (Debian's python3) on 127.0.0.1 delivering into a Maildir, with STARTTLS when given a certificate, and the
// mails read back with Python's email module.
#pragma once

#include <QJsonArray>
#include <QString>
#include <filesystem>
#include <memory>
#include <optional>

#include "peers/process.h"

namespace crashreport_test {

struct TlsFiles {
  std::filesystem::path certificate;
  std::filesystem::path key;
};

class SmtpServer {
 public:
  // Starts the server in `folder` (its Maildir and log go there); throws when it does not listen within 10 s.
  explicit SmtpServer(const std::filesystem::path& folder, std::optional<TlsFiles> tls = std::nullopt);

  // "127.0.0.1:port", or "<host>:port" for a host name that resolves to loopback.
  QString relay(const QString& host = QStringLiteral("127.0.0.1")) const;
  // The mails delivered so far, oldest first.
  QJsonArray mails() const;

 private:
  std::filesystem::path maildir_;
  uint16_t port_ = 0;
  std::unique_ptr<peers::Process> process_;
};

// A test CA and a server certificate signed by it for `name` (made with the openssl program in `folder`); the CA's
// certificate file is `folder`/ca.pem.
TlsFiles MakeCertificate(const std::filesystem::path& folder, const std::string& name);

}  // namespace crashreport_test
