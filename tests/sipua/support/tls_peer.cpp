// The tests' own TLS server and client.
#include "support/tls_peer.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>

#include "peers/loopback.h"

namespace sipua_test {
namespace {

using namespace std::chrono_literals;
using clock = std::chrono::steady_clock;

// Two seconds for each blocking socket read or write.
constexpr timeval kIoTimeout{2, 0};

// Without these limits a silent peer could block a read for good, and with it the server's
// destructor, which joins the reading thread.
void bound_waits(int socket) {
  setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &kIoTimeout, sizeof kIoTimeout);
  setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &kIoTimeout, sizeof kIoTimeout);
}

// OpenSSL's socket writes of the peers raise SIGPIPE when the stack has closed its end first.
void ignore_broken_pipes() { signal(SIGPIPE, SIG_IGN); }

}  // namespace

// The thread starts last, when the socket listens and port_ holds the port the system chose for 0.
TlsServer::TlsServer(const std::string& cert_file, const std::string& key_file)
    : context_(SSL_CTX_new(TLS_server_method())), listening_(peers::bind_loopback(SOCK_STREAM, 0)) {
  SSL_CTX_use_certificate_chain_file(context_.get(), cert_file.c_str());
  SSL_CTX_use_PrivateKey_file(context_.get(), key_file.c_str(), SSL_FILETYPE_PEM);
  ignore_broken_pipes();
  listen(listening_.get(), 8);
  port_ = peers::bound_port(listening_.get());
  thread_ = std::thread([this] { serve(); });
}

// Joins before the members go away, since the thread uses them. The wait can last until a blocked
// socket call times out.
TlsServer::~TlsServer() {
  stop_ = true;
  thread_.join();
}

void TlsServer::serve() {
  while (!stop_) {
    pollfd entry{listening_.get(), POLLIN, 0};
    // Waking every 50 ms lets the loop notice stop_ while no one connects.
    if (poll(&entry, 1, 50) <= 0) continue;
    int connection = accept(listening_.get(), nullptr, nullptr);
    if (connection < 0) continue;
    {
      // The host is recorded before the handshake, so a peer whose handshake fails is listed too.
      // The block ends the lock before serve_connection(), which takes the same non-recursive
      // mutex.
      std::lock_guard<std::mutex> hold(mutex_);
      peer_hosts_.push_back(peers::peer_host(connection));
    }
    serve_connection(connection);
  }
}

// Reads until the peer closes, the server stops or nothing comes for a while.
void TlsServer::serve_connection(int connection) {
  // Declared before the SSL object, so the descriptor outlives it on every return path.
  peers::UniqueFd owned(connection);
  bound_waits(connection);
  ssl_ptr ssl(SSL_new(context_.get()));
  SSL_set_fd(ssl.get(), connection);
  if (SSL_accept(ssl.get()) != 1) return;
  char buffer[4096];
  while (!stop_) {
    int received = SSL_read(ssl.get(), buffer, sizeof buffer);
    // A read that times out also ends the connection, so two seconds of silence are enough.
    if (received <= 0) break;
    // Locked only for the append, so received() need not wait for a blocking read.
    std::lock_guard<std::mutex> hold(mutex_);
    received_.append(buffer, static_cast<size_t>(received));
  }
  SSL_shutdown(ssl.get());
}

std::string TlsServer::received() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return received_;
}

std::vector<std::string> TlsServer::peer_hosts() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return peer_hosts_;
}

bool TlsServer::receive_until(std::string_view text, std::chrono::milliseconds timeout) const {
  auto deadline = clock::now() + timeout;
  while (clock::now() < deadline) {
    if (received().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(10ms);
  }
  return received().find(text) != std::string::npos;
}

// A failed connect or handshake leaves ssl_ null; connected() is then false, and the send and
// receive methods return false without touching the socket.
TlsClient::TlsClient(uint16_t port)
    : context_(SSL_CTX_new(TLS_client_method())), socket_(socket(AF_INET, SOCK_STREAM, 0)) {
  ignore_broken_pipes();
  sockaddr_in address = peers::loopback_address(port);
  bound_waits(socket_.get());
  if (connect(socket_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
  ssl_ptr ssl(SSL_new(context_.get()));
  SSL_set_fd(ssl.get(), socket_.get());
  if (SSL_connect(ssl.get()) == 1) ssl_ = std::move(ssl);
}

bool TlsClient::send(std::string_view bytes) {
  return ssl_ != nullptr &&
         SSL_write(ssl_.get(), bytes.data(), static_cast<int>(bytes.size())) == static_cast<int>(bytes.size());
}

// Needs a finished handshake although it bypasses TLS. MSG_NOSIGNAL turns a closed peer into a
// failed send.
bool TlsClient::send_raw(std::string_view bytes) {
  return ssl_ != nullptr &&
         ::send(socket_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

// Text that arrived during an earlier call counts, so this may return true without reading. The
// deadline is checked only between reads: with a 3 s timeout and a silent peer, reads end at about
// 2 s and 4 s, and the call returns at about 4 s.
bool TlsClient::receive_until(std::string_view text, std::chrono::milliseconds timeout) {
  auto deadline = clock::now() + timeout;
  char buffer[4096];
  while (ssl_ != nullptr && received_.find(text) == std::string::npos && clock::now() < deadline) {
    int received = SSL_read(ssl_.get(), buffer, sizeof buffer);
    if (received <= 0) {
      int error = SSL_get_error(ssl_.get(), received);
      // WANT_READ is the socket's read timeout, after which the deadline decides; any other error
      // means no more data will come.
      if (error != SSL_ERROR_WANT_READ) break;
      continue;
    }
    received_.append(buffer, static_cast<size_t>(received));
  }
  return received_.find(text) != std::string::npos;
}

}  // namespace sipua_test
