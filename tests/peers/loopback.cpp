/*
 * Creates and inspects IPv4 sockets bound to 127.0.0.1. Port 0 lets the system choose, and
 * bound_port then tells which port it chose; RefusingTcpPort combines the two.
 */
#include "peers/loopback.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cerrno>
#include <system_error>

namespace peers {

// Port and address are stored in network byte order, as the socket calls expect.
sockaddr_in loopback_address(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

UniqueFd bind_loopback(int type, uint16_t port) {
  UniqueFd socket_fd(::socket(AF_INET, type | SOCK_CLOEXEC, 0));
  if (!socket_fd.valid()) {
    return socket_fd;
  }
  const auto address = loopback_address(port);
  if (::bind(socket_fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // Closing the descriptor may change errno, and callers read it to learn why the bind failed,
    // so it is saved and put back.
    const int bind_error = errno;
    socket_fd.reset();
    errno = bind_error;
  }
  return socket_fd;
}

uint16_t bound_port(int socket_fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (::getsockname(socket_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::system_error(errno, std::system_category(), "getsockname");
  }
  return ntohs(address.sin_port);
}

std::string peer_host(int socket_fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  char text[INET_ADDRSTRLEN] = "";
  if (::getpeername(socket_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      inet_ntop(AF_INET, &address.sin_addr, text, sizeof text) == nullptr)
    return "";
  return text;
}

RefusingTcpPort::RefusingTcpPort() : socket_(bind_loopback(SOCK_STREAM, 0)) {
  if (!socket_.valid()) throw std::system_error(errno, std::system_category(), "bind 127.0.0.1:0");
  // The bind asked for port 0, so the real number is known only now.
  port_ = bound_port(socket_.get());
}

}  // namespace peers
