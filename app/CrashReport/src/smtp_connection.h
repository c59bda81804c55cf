// One TCP connection to a mail relay, plain or upgraded to TLS, with the bounded connect and the reply reading of the
// SMTP dialogue. Owned by the SMTP client of one mail; used on one thread.
#pragma once

#include <openssl/ssl.h>

#include <memory>
#include <string>
#include <string_view>

#include "common/unique_fd.h"

namespace app {

// One SMTP reply: its code (0 when none arrived) and its lines as received.
struct SmtpReply {
  int code = 0;
  std::string text;
  // The reply class as the dialogue checks it: the code divided by 100 (by 10 below 100).
  int reply_class() const { return code < 100 ? code / 10 : code / 100; }
};

class SmtpConnection {
 public:
  // Silence that ends a reply that has not ended by its own last line.
  static constexpr int kReplySilenceMs = 800;
  // The most a connect may take before it fails.
  static constexpr int kConnectLimitMs = 5000;

  SmtpConnection() = default;
  ~SmtpConnection();
  SmtpConnection(const SmtpConnection&) = delete;
  SmtpConnection& operator=(const SmtpConnection&) = delete;

  // Resolves the host (a dotted IPv4 address or a name) and connects to it; false with `error` set on failure.
  bool Connect(const std::string& host, int port);
  // TLS 1.2 or newer over the open connection, the relay's certificate checked against the system trust store and
  // the host name given to Connect. False with `error` set on failure; the connection is then unusable.
  bool StartTls();
  // Sends all bytes; false on a failure or a send time-out.
  bool Send(std::string_view bytes);
  // The next reply: everything up to its last line ("NNN " after any "NNN-" lines), or what arrived before
  // kReplySilenceMs of silence. A code of 0 when nothing came.
  SmtpReply ReadReply();
  // Closes the connection (also the destructor's work); closing twice does nothing.
  void Close();

  bool is_open() const { return socket_.valid(); }
  bool is_tls() const { return tls_ != nullptr; }
  const std::string& error() const { return error_; }

 private:
  struct SslFree {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
  };
  struct SslContextFree {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
  };
  bool fail(std::string message);
  bool wait_for(short events, int timeout_ms);
  // Bytes read into `into`; 0 on silence, an end or an error.
  int read_some(char* into, int size);

  tvx::UniqueFd socket_;
  std::string host_;
  std::unique_ptr<SSL_CTX, SslContextFree> context_;
  std::unique_ptr<SSL, SslFree> tls_;
  std::string error_;
};

}  // namespace app
