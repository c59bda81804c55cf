// Binding RTP and RTCP port pairs on loopback.
#include "peers/rtp_ports.h"

#include <sys/socket.h>

#include <stdexcept>

#include "peers/loopback.h"

namespace peers {

RtpPorts bind_rtp_ports() {
  for (int attempt = 0; attempt < 50; ++attempt) {
    RtpPorts ports;
    ports.rtp = bind_loopback(SOCK_DGRAM, 0);
    uint16_t port = bound_port(ports.rtp.get());
    if (port % 2 != 0) continue;
    // The port is even here, so at most 65534, and adding one cannot overflow: 40000 asks for
    // 40001. If that is taken, both are dropped and a new try starts.
    ports.rtcp = bind_loopback(SOCK_DGRAM, static_cast<uint16_t>(port + 1));
    if (!ports.rtcp.valid()) continue;
    ports.port = port;
    return ports;
  }
  throw std::runtime_error("no free RTP port pair");
}

}  // namespace peers
