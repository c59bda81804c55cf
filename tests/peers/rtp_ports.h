#pragma once

#include <cstdint>

#include "peers/unique_fd.h"

// RTP port pairs on 127.0.0.1 for media peers.
namespace peers {

// A free even port whose odd neighbour (RTCP) is free too, both bound.
struct RtpPorts {
  UniqueFd rtp;
  UniqueFd rtcp;
  uint16_t port = 0;
};

// Throws std::runtime_error when no pair is found in 50 tries.
RtpPorts bind_rtp_ports();

}  // namespace peers
