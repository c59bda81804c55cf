// Single STUN tests and sockets whose public address is known. No running path of the program uses them.
// The caller owns and closes the sockets handed out; nothing here takes a lock.
#pragma once

#include "stun_message.h"
#include "stun_udp.h"

namespace engine {

// One test towards `dest` from a socket on `sAddr`'s address and port (a random port when it is 0 or `sAddr` is
// null); waits up to a second for its answer and copies the answer's mapped address into `sAddr`.
void stunTest(const StunAddress4& dest, int testNum, bool verbose, StunAddress4* sAddr);
// A socket on `port` (0 = random) and `srcAddr`'s address whose test 1 answer gave `mappedAddr`; INVALID_SOCKET
// when it cannot be opened or no valid answer comes.
Socket stunOpenSocket(const StunAddress4& dest, StunAddress4* mappedAddr, int port, StunAddress4* srcAddr,
                      bool verbose);
// Two sockets whose public ports are consecutive, the lower one even (for RTP and RTCP), out of three opened on
// consecutive ports; `mappedAddr` is the lower one's public address. False, with all closed, when none pair up.
bool stunOpenSocketPair(const StunAddress4& dest, StunAddress4* mappedAddr, Socket* fd1, Socket* fd2, int port,
                        StunAddress4* srcAddr, bool verbose);
// The user name and password the server side would hand `dest` for a Shared Secret Request.
void stunGetUserNameAndPassword(const StunAddress4& dest, StunAtrString* username, StunAtrString* password);

}  // namespace engine
