// The relay connection: a non-blocking socket driven by poll, so that the connect, every reply and every send has
// its own bound, also over TLS.
#include "smtp_connection.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace app {

namespace {

// Drives one non-blocking socket and, after StartTls, a TLS session over it; each wait on the
// socket goes through wait_for, which polls with a limit. Connect must succeed before StartTls,
// which needs the open socket and the stored host name. Send and read_some pick TLS or plain by
// whether tls_ is set. Errors found in Connect, StartTls or Send go through fail, which stores the
// message and closes, while a failed read just ends the reply early.
constexpr size_t kMostReplyBytes = 65536;

using Clock = std::chrono::steady_clock;

// Not below 0, because poll takes a negative timeout as a wait without end. With 5000 ms allowed
// and 1200 spent it gives 3800.
int ms_left(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Whether the buffer holds a whole reply: a line whose code is followed by a blank or the line end.
bool reply_complete(const std::string& text) {
  size_t start = 0;
  for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
    // For the lines "250-a" and "250 b" the dash in fourth place sends the loop on to the second
    // line, whose blank ends the reply. A line of under four characters, even an empty one, ends
    // it too.
    if (end - start < 4 || text[start + 3] != '-') return true;
    start = end + 1;
  }
  return false;
}

std::string openssl_error() {
  char text[256] = {};
  ERR_error_string_n(ERR_get_error(), text, sizeof text);
  return text;
}

}  // namespace

SmtpConnection::~SmtpConnection() { Close(); }

bool SmtpConnection::fail(std::string message) {
  error_ = std::move(message);
  Close();
  return false;
}

// The TLS session goes before the socket it works on. error_ stays, so the caller can still read
// it after a failure.
void SmtpConnection::Close() {
  tls_.reset();
  socket_.reset();
}

bool SmtpConnection::wait_for(short events, int timeout_ms) {
  pollfd entry{socket_.get(), events, 0};
  int ready = 0;
  do {
    ready = ::poll(&entry, 1, timeout_ms);
  } while (ready < 0 && errno == EINTR);
  return ready > 0;
}

bool SmtpConnection::Connect(const std::string& host, int port) {
  Close();
  host_ = host;
  if (host.empty()) return fail("no relay host");
  addrinfo hints{};
  // IPv4 only, which the copy into a sockaddr_in below relies on.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || found == nullptr)
    return fail("the relay host " + host + " is unknown");
  sockaddr_in address{};
  std::memcpy(&address, found->ai_addr, sizeof address);
  ::freeaddrinfo(found);

  socket_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!socket_.valid()) return fail(std::string("no socket: ") + std::strerror(errno));
  if (::connect(socket_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno != EINPROGRESS) return fail(std::string("connect failed: ") + std::strerror(errno));
    if (!wait_for(POLLOUT, kConnectLimitMs)) return fail("the relay did not accept the connection in time");
    // Writable means that the connect has ended, not that it succeeded; SO_ERROR holds the
    // outcome, 0 for a connection.
    int pending = 0;
    socklen_t length = sizeof pending;
    if (::getsockopt(socket_.get(), SOL_SOCKET, SO_ERROR, &pending, &length) != 0 || pending != 0)
      return fail(std::string("connect failed: ") + std::strerror(pending));
  }
  return true;
}

bool SmtpConnection::StartTls() {
  context_.reset(SSL_CTX_new(TLS_client_method()));
  if (context_ == nullptr || SSL_CTX_set_min_proto_version(context_.get(), TLS1_2_VERSION) != 1 ||
      SSL_CTX_set_default_verify_paths(context_.get()) != 1)
    return fail("no TLS: " + openssl_error());
  // With SSL_VERIFY_PEER a certificate that fails the check ends the handshake, so a result of 1
  // from SSL_connect also covers the chain and the host name set below.
  SSL_CTX_set_verify(context_.get(), SSL_VERIFY_PEER, nullptr);
  tls_.reset(SSL_new(context_.get()));
  if (tls_ == nullptr || SSL_set_fd(tls_.get(), socket_.get()) != 1 ||
      SSL_set_tlsext_host_name(tls_.get(), host_.c_str()) != 1 || SSL_set1_host(tls_.get(), host_.c_str()) != 1)
    return fail("no TLS: " + openssl_error());
  // One deadline covers all rounds of the handshake, so a relay answering piece by piece cannot
  // stretch it.
  const auto deadline = Clock::now() + std::chrono::milliseconds(kConnectLimitMs);
  for (;;) {
    // SSL_get_error also looks at the thread's error queue, so a leftover entry would misname this
    // call's result.
    ERR_clear_error();
    int result = SSL_connect(tls_.get());
    if (result == 1) return true;
    int reason = SSL_get_error(tls_.get(), result);
    if (reason != SSL_ERROR_WANT_READ && reason != SSL_ERROR_WANT_WRITE) {
      long verify = SSL_get_verify_result(tls_.get());
      return fail(verify != X509_V_OK
                      ? std::string("the relay's certificate is refused: ") + X509_verify_cert_error_string(verify)
                      : "the TLS handshake failed: " + openssl_error());
    }
    if (!wait_for(reason == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, ms_left(deadline)))
      return fail("the TLS handshake timed out");
  }
}

// The 800 ms limit applies to each stall, not to the whole send, so a large mail may take longer
// while bytes keep moving.
bool SmtpConnection::Send(std::string_view bytes) {
  while (!bytes.empty() && socket_.valid()) {
    ssize_t sent = 0;
    bool want_read = false;
    if (tls_ != nullptr) {
      ERR_clear_error();
      size_t written = 0;
      // After a write that could not finish, bytes is unchanged, so the retry passes the same
      // pointer and length, as OpenSSL requires by default.
      if (SSL_write_ex(tls_.get(), bytes.data(), bytes.size(), &written) == 1) {
        sent = static_cast<ssize_t>(written);
      } else {
        int reason = SSL_get_error(tls_.get(), 0);
        if (reason != SSL_ERROR_WANT_READ && reason != SSL_ERROR_WANT_WRITE) return fail("the send failed");
        want_read = reason == SSL_ERROR_WANT_READ;
      }
    } else {
      sent = ::send(socket_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent < 0 && errno != EAGAIN && errno != EINTR) return fail(std::string("send: ") + std::strerror(errno));
    }
    if (sent > 0) {
      bytes.remove_prefix(static_cast<size_t>(sent));
    } else if (!wait_for(want_read ? POLLIN : POLLOUT, kReplySilenceMs)) {
      return fail("the relay stopped taking data");
    }
  }
  return socket_.valid();
}

int SmtpConnection::read_some(char* into, int size) {
  for (;;) {
    // Bytes already decrypted inside the TLS session do not show in poll, so waiting for them
    // could end as silence.
    bool pending = tls_ != nullptr && SSL_pending(tls_.get()) > 0;
    if (!pending && !wait_for(POLLIN, kReplySilenceMs)) return 0;
    if (tls_ == nullptr) {
      ssize_t got = ::recv(socket_.get(), into, static_cast<size_t>(size), 0);
      if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      return got > 0 ? static_cast<int>(got) : 0;
    }
    ERR_clear_error();
    int got = SSL_read(tls_.get(), into, size);
    if (got > 0) return got;
    int reason = SSL_get_error(tls_.get(), got);
    if (reason != SSL_ERROR_WANT_READ && reason != SSL_ERROR_WANT_WRITE) return 0;
  }
}

SmtpReply SmtpConnection::ReadReply() {
  SmtpReply reply;
  char chunk[4096];
  // The size is checked before each read, so the text can pass the limit by less than one chunk.
  while (socket_.valid() && !reply_complete(reply.text) && reply.text.size() < kMostReplyBytes) {
    int got = read_some(chunk, sizeof chunk);
    if (got <= 0) break;
    reply.text.append(chunk, static_cast<size_t>(got));
  }
  // The code is read from the buffer's start, as the first line's.
  for (size_t i = 0; i < 3 && i < reply.text.size() && reply.text[i] >= '0' && reply.text[i] <= '9'; ++i)
    reply.code = reply.code * 10 + (reply.text[i] - '0');
  return reply;
}

}  // namespace app
