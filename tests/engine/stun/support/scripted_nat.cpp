#include "support/scripted_nat.h"

#include <poll.h>
#include <unistd.h>

#include "peers/free_port.h"

namespace stun_test {

namespace {

constexpr int kStartAttempts = 20;
constexpr int kWaitMs = 20;
constexpr uint16_t kDependentPortShift = 1000;

bool dropped(Filtering filtering, const engine::StunServerAnswer& answer) {
  switch (filtering) {
    case Filtering::kAll:
      return false;
    case Filtering::kSameAddress:
      return answer.changeIp;
    case Filtering::kSameAddressAndPort:
      return answer.changeIp || answer.changePort;
    case Filtering::kNothing:
      return true;
  }
  return true;
}

}  // namespace

ScriptedNat::ScriptedNat(NatScript script) : script_(std::move(script)) {
  for (int attempt = 0; attempt < kStartAttempts && !started_; ++attempt) {
    // A free port on 127.0.0.1 is most likely free on the other loopback addresses too; the bind tells.
    uint16_t port = peers::free_udp_port();
    if (port >= 0xFFFE) continue;
    started_ = engine::stunInitServer(info_, {port, kServerAddress},
                                      {static_cast<uint16_t>(port + 1), kAlternateAddress}, false);
  }
  forger_ = engine::openPort(0, kForgerAddress, false);
  if (started_) thread_ = std::thread([this] { serve(); });
}

ScriptedNat::~ScriptedNat() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  engine::stunStopServer(info_);
  if (forger_ != engine::INVALID_SOCKET) close(forger_);
}

void ScriptedNat::serve() {
  engine::Socket fds[] = {info_.myFd, info_.altPortFd, info_.altIpFd, info_.altIpPortFd};
  while (!stop_) {
    pollfd sockets[4];
    for (int i = 0; i < 4; ++i) sockets[i] = pollfd{fds[i], POLLIN, 0};
    if (poll(sockets, 4, kWaitMs) <= 0) continue;
    for (const pollfd& socket : sockets) {
      if (socket.revents == 0) continue;
      engine::StunServerAnswer reply{};
      if (!engine::stun_server_receive(info_, socket.fd, reply, false)) continue;
      ++requests_;
      answer(reply);
    }
  }
}

void ScriptedNat::answer(engine::StunServerAnswer& reply) {
  engine::StunAddress4& told = reply.resp.mappedAddress.ipv4;
  if (script_.public_address != 0) told.addr = script_.public_address;
  told.port = static_cast<uint16_t>(told.port + script_.port_shift);
  bool to_alternate = reply.resp.sourceAddress.ipv4.addr == kAlternateAddress && !reply.changeIp;
  if (script_.dependent_mapping && to_alternate) told.port = static_cast<uint16_t>(told.port + kDependentPortShift);
  if (!reply.changeIp && !reply.changePort)
    for (Forgery forgery : script_.forgeries) forge(reply, forgery);
  if (script_.genuine_answers && !dropped(script_.filtering, reply)) engine::stun_server_send(reply, false);
}

void ScriptedNat::forge(const engine::StunServerAnswer& genuine, Forgery forgery) {
  engine::StunServerAnswer forged = genuine;
  forged.resp.mappedAddress.ipv4 = kForgedMapping;
  switch (forgery) {
    case Forgery::kWrongId:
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
