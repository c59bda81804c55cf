// OpenSSL's socket BIO with its write replaced by send(MSG_NOSIGNAL).
#include "transport/stream_bio.h"

#include <sys/socket.h>

#include <cerrno>

namespace sipua {

namespace {

// Builds OpenSSL BIOs that act as the stock socket BIO except in writing. make_method takes over
// the stock callbacks and swaps in write_without_signal, and new_stream_bio creates BIOs from that
// method. A full send buffer or an interrupted call is marked as retryable, which makes
// SSL_get_error answer SSL_ERROR_WANT_WRITE; without the mark, a caller would take a short wait
// for a broken connection.
int write_without_signal(BIO* bio, const char* data, int length) {
  int socket = -1;
  BIO_get_fd(bio, &socket);
  BIO_clear_retry_flags(bio);
  ssize_t written = send(socket, data, static_cast<size_t>(length), MSG_NOSIGNAL);
  if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_write(bio);
  return static_cast<int>(written);
}

BIO_METHOD* make_method() {
  const BIO_METHOD* socket_method = BIO_s_socket();
  BIO_METHOD* method = BIO_meth_new(BIO_TYPE_SOCKET, "SIP stream socket");
  if (method == nullptr) return nullptr;
  BIO_meth_set_write(method, write_without_signal);
  BIO_meth_set_read(method, BIO_meth_get_read(socket_method));
  BIO_meth_set_puts(method, BIO_meth_get_puts(socket_method));
  BIO_meth_set_ctrl(method, BIO_meth_get_ctrl(socket_method));
  BIO_meth_set_create(method, BIO_meth_get_create(socket_method));
  BIO_meth_set_destroy(method, BIO_meth_get_destroy(socket_method));
  return method;
}

}  // namespace

BIO* new_stream_bio(int socket) {
  // Built on first use, which the language makes thread-safe, and kept for the life of the
  // process. If building fails, the null stays and later calls return null too.
  static BIO_METHOD* const method = make_method();
  if (method == nullptr) return nullptr;
  BIO* bio = BIO_new(method);
  if (bio != nullptr) BIO_set_fd(bio, socket, BIO_NOCLOSE);
  return bio;
}

}  // namespace sipua
