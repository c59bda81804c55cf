// SIPCCDelegate, what the owner of an NSIPCC is told: each decoded message and the server's end of the connection.
// Called on the client's thread, from inside its reading; a delegate must not destroy the client from a call.
#pragma once

namespace contacts {

class NSIPCC;

class SIPCCDelegate {
 public:
  virtual ~SIPCCDelegate() = default;
  // A message to act on: `client.iLastReply()` holds it, its "cmd-name" says which ("REGISTER", "MESSAGE", "NOTIFY",
  // "INFO" or "ANSWER").
  virtual void SIPCC_MessageReceived(NSIPCC& client) = 0;
  // The connection ended: the server closed it, or the client closed it on a message it cannot read.
  virtual void SIPCC_DISCONNECT() = 0;
};

}  // namespace contacts
