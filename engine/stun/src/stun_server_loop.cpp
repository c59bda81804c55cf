// The server side's sockets: one per combination of the primary and alternate address and port.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "stun_check.h"
#include "stun_server.h"

namespace engine {

namespace {

// Which of the two addresses and ports a socket stands on.
struct socket_place {
  // True for altAddr.addr, false for myAddr.addr; `alt_port` does the same for the port. {false,
  // false} is therefore myFd and {true, false} is altIpFd.
  bool alt_ip;
  bool alt_port;
};

// The inverse of `socket_at`. Whatever matches none of the three alternates counts as the primary
// place, so pass only a socket of this server.
socket_place place_of(const StunServerInfo& info, Socket fd) {
  if (fd == info.altPortFd) return {false, true};
  if (fd == info.altIpFd) return {true, false};
  if (fd == info.altIpPortFd) return {true, true};
  return {false, false};
}

Socket socket_at(const StunServerInfo& info, socket_place place) {
  // Without an alternate address, a change of address cannot be honoured: the port change still is.
  if (place.alt_ip && info.altIpFd == INVALID_SOCKET) place.alt_ip = false;
  // Testing altIpFd alone is enough, because `stunInitServer` keeps the two alternate-address
  // sockets only as a pair.
  if (place.alt_ip) return place.alt_port ? info.altIpPortFd : info.altIpFd;
  return place.alt_port ? info.altPortFd : info.myFd;
}

// Unlike `socket_at`, this does not fall back to the primary address: without an alternate one the
// result has address 0, which `binding_answer` takes as "none".
StunAddress4 address_at(const StunServerInfo& info, socket_place place) {
  return StunAddress4{place.alt_port ? info.altAddr.port : info.myAddr.port,
                      place.alt_ip ? info.altAddr.addr : info.myAddr.addr};
}

void close_socket(Socket& fd) {
  if (fd != INVALID_SOCKET) close(fd);
  // Marking it closed makes a second stop harmless and keeps a reused descriptor number from being
  // closed by mistake.
  fd = INVALID_SOCKET;
}

}  // namespace

bool stunInitServer(StunServerInfo& info, const StunAddress4& myAddr, const StunAddress4& altAddr, bool verbose,
                    const StunServerSettings& settings) {
  stun_check(myAddr.port != 0, "myAddr.port != 0");
  // Needed even without an alternate address, since altPortFd binds this port on the primary one.
  stun_check(altAddr.port != 0, "altAddr.port!= 0");
  stun_check(myAddr.addr != 0, "myAddr.addr != 0");
  // Overwrites the descriptors without closing them, so a running server must go through
  // `stunStopServer` first.
  info = StunServerInfo{};
  info.myAddr = myAddr;
  info.altAddr = altAddr;
  info.settings = settings;
  info.myFd = openPort(myAddr.port, myAddr.addr, verbose);
  info.altPortFd = openPort(altAddr.port, myAddr.addr, verbose);
  bool opened = info.myFd != INVALID_SOCKET && info.altPortFd != INVALID_SOCKET;
  if (opened && altAddr.addr != 0) {
    info.altIpFd = openPort(myAddr.port, altAddr.addr, verbose);
    info.altIpPortFd = openPort(altAddr.port, altAddr.addr, verbose);
    opened = info.altIpFd != INVALID_SOCKET && info.altIpPortFd != INVALID_SOCKET;
  }
  // Some sockets may have opened before one failed; the reset above lets the stop tell them from
  // those never opened.
  if (!opened) stunStopServer(info);
  return opened;
}

void stunStopServer(StunServerInfo& info) {
  close_socket(info.myFd);
  close_socket(info.altPortFd);
  close_socket(info.altIpFd);
  close_socket(info.altIpPortFd);
}

bool stun_server_receive(StunServerInfo& info, Socket fd, StunServerAnswer& answer, bool verbose) {
  char msg[STUN_MAX_MESSAGE_SIZE];
  // Handed to getMessage as the buffer's capacity, and used afterwards as the length of the
  // datagram.
  int msgLen = sizeof msg;
  StunAddress4 from{};
  if (!getMessage(fd, msg, &msgLen, &from.addr, &from.port, verbose)) {
    std::cerr << "Get message did not return a valid message" << std::endl;
    return false;
  }
  socket_place here = place_of(info, fd);
  // Relative to the receiving socket: for a request on altIpFd the opposite is the primary address
  // with the alternate port.
  socket_place opposite{!here.alt_ip, !here.alt_port};
  // Address 0, so answers made here carry no SECONDARY-ADDRESS.
  StunAddress4 secondary{};
  if (!stunServerProcessMsg(msg, static_cast<unsigned int>(msgLen), from, secondary, address_at(info, here),
                            address_at(info, opposite), info.settings, &answer.resp, &answer.destination,
                            &answer.hmacPassword, &answer.changePort, &answer.changeIp, verbose)) {
    std::cerr << "Failed to parse message" << std::endl;
    return false;
  }
  // The inequality flips a half only when its change was asked. A request on altPortFd, {false,
  // true}, asking for both changes gives {true, false}, which is altIpFd, or myFd when there is no
  // alternate address.
  answer.sendFrom = socket_at(info, {here.alt_ip != answer.changeIp, here.alt_port != answer.changePort});
  return true;
}

bool stun_server_send(const StunServerAnswer& answer, bool verbose) {
  char buf[STUN_MAX_MESSAGE_SIZE];
  unsigned int len = stunEncodeMessage(answer.resp, buf, sizeof buf, answer.hmacPassword, verbose);
  // A length of 0 means the answer did not fit the buffer, and nothing is sent.
  return len > 0 && sendMessage(answer.sendFrom, buf, static_cast<int>(len), answer.destination.addr,
                                answer.destination.port, verbose);
}

bool stunServerProcess(StunServerInfo& info, int waitMs, bool verbose) {
  Socket fds[] = {info.myFd, info.altPortFd, info.altIpFd, info.altIpPortFd};
  pollfd sockets[4];
  nfds_t count = 0;
  for (Socket fd : fds)
    if (fd != INVALID_SOCKET) sockets[count++] = pollfd{fd, POLLIN, 0};
  int ready = poll(sockets, count, waitMs);
  // An interrupted wait is no failure: `ready` stays negative, the loop below is skipped and the
  // result is true, as after a timeout.
  if (ready < 0 && errno != EINTR) {
    std::cerr << "Error on select: " << std::strerror(errno) << std::endl;
    return false;
  }
  for (nfds_t i = 0; ready > 0 && i < count; ++i) {
    // Error conditions pass too, not just POLLIN; the receive then deals with them.
    if (sockets[i].revents == 0) continue;
    StunServerAnswer answer{};
    // Takes one datagram per ready socket; more waiting ones make the next poll return at once. A
    // bad request or failed send does not keep the other sockets from being served.
    if (stun_server_receive(info, sockets[i].fd, answer, verbose)) stun_server_send(answer, verbose);
  }
  return true;
}

}  // namespace engine
