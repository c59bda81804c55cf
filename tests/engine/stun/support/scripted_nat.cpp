/*
 * Plays a STUN server and the NAT in front of its client on one background thread. Construction
 * binds four sockets, two addresses by two ports, and starts serve, which notes where each request
 * arrived and lets answer rewrite the reported address, send the forgeries and pass on or drop the
 * real reply. The set of contacted addresses belongs to that thread alone; the stop flag and the
 * request count are atomic because other threads use them.
 */
#include "support/scripted_nat.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace stun_test {

namespace {

constexpr int kStartAttempts = 20;
constexpr int kWaitMs = 20;
constexpr uint16_t kDependentPortShift = 1000;

// The port a socket is bound to; 0 for no socket.
uint16_t bound_port(engine::Socket socket) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (socket == engine::INVALID_SOCKET || getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return 0;
  return ntohs(address.sin_port);
}

}  // namespace

ScriptedNat::ScriptedNat(NatScript script) : script_(std::move(script)) {
  started_ = start();
  forger_ = engine::openPort(0, kForgerAddress, false);
  // The thread starts last because it reads the server sockets and forger_ without a lock.
  if (started_) thread_ = std::thread([this] { serve(); });
}

ScriptedNat::~ScriptedNat() {
  stop_ = true;
  // serve still polls the sockets until it returns, so they are closed only after the join. There
  // is no thread to join when start failed.
  if (thread_.joinable()) thread_.join();
  engine::stunStopServer(info_);
  if (forger_ != engine::INVALID_SOCKET) close(forger_);
}

// The kernel picks both ports on the primary address, and the sockets stay bound; the alternate address needs the
// same two ports, which another process may hold there: then the whole set is tried again with fresh ports.
bool ScriptedNat::start() {
  for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
    info_ = engine::StunServerInfo{};
    info_.myFd = engine::openPort(0, kServerAddress, false);
    info_.altPortFd = engine::openPort(0, kServerAddress, false);
    info_.myAddr = {bound_port(info_.myFd), kServerAddress};
    info_.altAddr = {bound_port(info_.altPortFd), kAlternateAddress};
    // Port 0 would let the kernel choose, and the alternate address would then not share the
    // primary's two ports.
    if (info_.myAddr.port != 0 && info_.altAddr.port != 0) {
      info_.altIpFd = engine::openPort(info_.myAddr.port, kAlternateAddress, false);
      info_.altIpPortFd = engine::openPort(info_.altAddr.port, kAlternateAddress, false);
    }
    if (info_.altIpFd != engine::INVALID_SOCKET && info_.altIpPortFd != engine::INVALID_SOCKET) return true;
    engine::stunStopServer(info_);
  }
  info_ = engine::StunServerInfo{};
  return false;
}

engine::StunAddress4 ScriptedNat::address_of(engine::Socket socket) const {
  // The fourth socket, altIpPortFd, differs in both halves and so appears in both tests; altIpFd
  // gives the alternate address with the primary port.
  const bool alternate_address = socket == info_.altIpFd || socket == info_.altIpPortFd;
  const bool alternate_port = socket == info_.altPortFd || socket == info_.altIpPortFd;
  return {alternate_port ? info_.altAddr.port : info_.myAddr.port,
          alternate_address ? info_.altAddr.addr : info_.myAddr.addr};
}

void ScriptedNat::serve() {
  engine::Socket fds[] = {info_.myFd, info_.altPortFd, info_.altIpFd, info_.altIpPortFd};
  while (!stop_) {
    pollfd sockets[4];
    for (int i = 0; i < 4; ++i) sockets[i] = pollfd{fds[i], POLLIN, 0};
    // A timeout and an error both lead back to the stop_ check, so an idle thread notices the
    // destructor within about 20 ms.
    if (poll(sockets, 4, kWaitMs) <= 0) continue;
    for (const pollfd& socket : sockets) {
      if (socket.revents == 0) continue;
      engine::StunServerAnswer reply{};
      if (!engine::stun_server_receive(info_, socket.fd, reply, false)) continue;
      ++requests_;
      const engine::StunAddress4 asked = address_of(socket.fd);
      // Recorded before answering, so the filter already counts this request and lets a reply from
      // the very address it was sent to through.
      sent_to_.insert({asked.addr, asked.port});
      answer(reply, asked);
    }
  }
}

bool ScriptedNat::dropped(const engine::StunServerAnswer& reply, const engine::StunAddress4& asked) const {
  if (script_.alternate_unanswered && asked.addr == kAlternateAddress) return true;
  const engine::StunAddress4 from = address_of(reply.sendFrom);
  switch (script_.filtering) {
    case Filtering::kAll:
      return false;
    case Filtering::kSameAddress:
      return std::none_of(sent_to_.begin(), sent_to_.end(), [&](const auto& to) { return to.first == from.addr; });
    case Filtering::kSameAddressAndPort:
      return sent_to_.count({from.addr, from.port}) == 0;
    case Filtering::kNothing:
      return true;
  }
  return true;
}

void ScriptedNat::answer(engine::StunServerAnswer& reply, const engine::StunAddress4& asked) {
  // A reference into the reply, so the forgeries and the real answer are both made from the
  // rewritten message. Port 40000 with a shift of 5 is told as 40005, or as 41005 for a request to
  // the alternate address under dependent mapping; sums past 65535 wrap around.
  engine::StunAddress4& told = reply.resp.mappedAddress.ipv4;
  if (script_.public_address != 0) told.addr = script_.public_address;
  told.port = static_cast<uint16_t>(told.port + script_.port_shift);
  if (script_.dependent_mapping && asked.addr == kAlternateAddress)
    told.port = static_cast<uint16_t>(told.port + kDependentPortShift);
  // Forgeries go out before the filter is asked, so they reach the client even when the real
  // answer is dropped.
  if (!reply.changeIp && !reply.changePort)
    for (Forgery forgery : script_.forgeries) forge(reply, forgery);
  if (script_.genuine_answers && !dropped(reply, asked)) engine::stun_server_send(reply, false);
}

void ScriptedNat::forge(const engine::StunServerAnswer& genuine, Forgery forgery) {
  engine::StunServerAnswer forged = genuine;
  forged.resp.mappedAddress.ipv4 = kForgedMapping;
  switch (forgery) {
    case Forgery::kWrongId:
      // XOR with a nonzero value changes the byte whatever it held, so the id can never match by
      // chance.
      forged.resp.msgHdr.id.octet[15] ^= 0x5a;
      break;
    case Forgery::kWrongSource:
      forged.sendFrom = forger_;
      break;
    case Forgery::kErrorType:
      forged.resp.msgHdr.msgType = engine::BindErrorResponseMsg;
      break;
    case Forgery::kRequestType:
      forged.resp.msgHdr.msgType = engine::BindRequestMsg;
      break;
    case Forgery::kNoMappedAddress:
      forged.resp.hasMappedAddress = false;
      break;
  }
  engine::stun_server_send(forged, false);
}

}  // namespace stun_test
