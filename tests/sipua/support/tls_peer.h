// TLS peers of our own over OpenSSL on 127.0.0.1: a server that accepts with a given certificate and collects
// what arrives, and a client that talks to the stack's TLS listener.
#pragma once

#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "peers/unique_fd.h"

namespace sipua_test {

struct ssl_ctx_deleter {
  void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
using ssl_ctx_ptr = std::unique_ptr<SSL_CTX, ssl_ctx_deleter>;
struct ssl_deleter {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};
using ssl_ptr = std::unique_ptr<SSL, ssl_deleter>;

// Accepts connections one after another on its own thread, until destroyed.
class TlsServer {
 public:
  TlsServer(const std::string& cert_file, const std::string& key_file);
  ~TlsServer();
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;

  uint16_t port() const { return port_; }
  // Everything received over finished handshakes so far.
  std::string received() const;
  bool receive_until(std::string_view text, std::chrono::milliseconds timeout) const;
  // The address of each connection accepted so far, in order.
  std::vector<std::string> peer_hosts() const;

 private:
  void serve();
  void serve_connection(int connection);

  ssl_ctx_ptr context_;
  peers::UniqueFd listening_;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::string received_;
  std::vector<std::string> peer_hosts_;
  std::thread thread_;
};

// One connection to 127.0.0.1:port with a finished handshake; it trusts any certificate.
class TlsClient {
 public:
  explicit TlsClient(uint16_t port);
  bool connected() const { return ssl_ != nullptr; }
  bool send(std::string_view bytes);
  // Writes bytes straight onto the TCP socket, past the TLS layer (a broken record, say).
  bool send_raw(std::string_view bytes);
  bool receive_until(std::string_view text, std::chrono::milliseconds timeout);
  const std::string& received() const { return received_; }

 private:
  ssl_ctx_ptr context_;
  peers::UniqueFd socket_;
  ssl_ptr ssl_;
  std::string received_;
};

}  // namespace sipua_test
