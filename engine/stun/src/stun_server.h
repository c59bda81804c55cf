// The STUN server side. No running path of the program uses it; the tests answer through it.
// Records are plain values owned by the caller; nothing here takes a lock.
#pragma once

#include <cstdint>

#include "stun_message.h"
#include "stun_udp.h"

namespace engine {

// The one test user whose requests may carry MESSAGE-INTEGRITY. Read from the application's settings where it
// runs a server; these are the defaults.
struct StunServerSettings {
  const char* testUser = "test";
  const char* testPassword = "1234";
};

struct StunServerInfo {
  StunAddress4 myAddr;
  StunAddress4 altAddr;                 // altAddr.addr 0 = no alternate address
  Socket myFd = INVALID_SOCKET;         // myAddr.addr, myAddr.port
  Socket altPortFd = INVALID_SOCKET;    // myAddr.addr, altAddr.port
  Socket altIpFd = INVALID_SOCKET;      // altAddr.addr, myAddr.port
  Socket altIpPortFd = INVALID_SOCKET;  // altAddr.addr, altAddr.port
  StunServerSettings settings;
};

// One request taken off a server socket and its answer, not yet sent.
struct StunServerAnswer {
  StunMessage resp;
  StunAddress4 destination;
  StunAtrString hmacPassword;  // non-empty: the answer carries MESSAGE-INTEGRITY
  bool changeIp;
  bool changePort;
  Socket sendFrom;  // the server socket the change flags select
};

// Answers one request that arrived from `from` at `myAddr`; `altAddr` is where a change of address and port
// would answer from, `secondary` (address 0 = none) goes into SECONDARY-ADDRESS. A Binding Request gets a
// Binding Response (or a Binding Error Response for a bad MESSAGE-INTEGRITY), a Shared Secret Request a user
// name and password. The answer always goes back to the sender: a RESPONSE-ADDRESS naming anyone else is not
// followed. False, with a diagnostic line, for a message that does not parse or is no request of these kinds.
bool stunServerProcessMsg(const char* buf, unsigned int bufLen, const StunAddress4& from, const StunAddress4& secondary,
                          const StunAddress4& myAddr, const StunAddress4& altAddr, const StunServerSettings& settings,
                          StunMessage* resp, StunAddress4* destination, StunAtrString* hmacPassword, bool* changePort,
                          bool* changeIp, bool verbose);

// Binds the primary address and port, the primary address with the alternate port and, when the alternate
// address is not 0, the alternate address with both ports. On failure everything is closed and false returned.
bool stunInitServer(StunServerInfo& info, const StunAddress4& myAddr, const StunAddress4& altAddr, bool verbose,
                    const StunServerSettings& settings = {});
// Closes every server socket.
void stunStopServer(StunServerInfo& info);
// Waits up to `waitMs` for requests and answers each one that arrives; false when the wait failed.
bool stunServerProcess(StunServerInfo& info, int waitMs, bool verbose);
// The two halves of one answer, for callers that decide what to send themselves.
bool stun_server_receive(StunServerInfo& info, Socket fd, StunServerAnswer& answer, bool verbose);
bool stun_server_send(const StunServerAnswer& answer, bool verbose);

// "%08x:%08x:%08x:" (source address, a random number, the time in seconds) and the integrity value in hex.
void stunCreateUserName(const StunAddress4& source, StunAtrString* username);
// The integrity value in hex.
void stunCreatePassword(const StunAtrString& username, StunAtrString* password);
uint64_t stunGetSystemTimeSecs();

}  // namespace engine
