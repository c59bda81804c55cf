// What the SDP builders take from around them: the local address, ports, session ids, the identity list, the body.
#include <netinet/in.h>
#include <osipparser2/osip_parser.h>
#include <sys/socket.h>

#include <ctime>
#include <string>

#include "common/unique_fd.h"
#include "engine/calls/identities.h"
#include "engine/calls/sdp.h"
#include "sdp/sdp_answer_text.h"
#include "sipua/sipua.h"

namespace engine {
namespace {

// A documentation address (RFC 5737): only the route towards it is looked up, so the default route's interface is
// chosen and nothing is ever sent there.
std::string gFallbackAddress = "192.0.2.1";

// The next pairs tried when the port of the second is taken; the ports stay within the range of the formula.
constexpr int kMostPairsTried = 64;

bool port_is_free(int port) {
  const tvx::UniqueFd probe(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!probe.valid()) return true;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  return ::bind(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

// The media engine binds the RTP and RTCP ports only when the call starts: a pair held by another program, or by
// another phone that chose it in the same second, would leave the call silent. Steps of 2 keep the port even.
int port_from_now(int base) {
  int port = static_cast<int>(std::time(nullptr) & 0xFFE) + base;
  for (int tried = 0; tried < kMostPairsTried && !(port_is_free(port) && port_is_free(port + 1)); ++tried) port += 2;
  return port;
}

}  // namespace

void sdp_set_fallback_address(const char* address) { gFallbackAddress = address != nullptr ? address : ""; }
const char* sdp_fallback_address() { return gFallbackAddress.c_str(); }

int default_audio_port() { return port_from_now(10500); }
int default_video_port() { return port_from_now(11500); }

int call_session_id() { return static_cast<int>(std::time(nullptr)); }

std::string local_address_for(const char* user, const char* host) {
  char address[128] = "";
  const char* destination = host != nullptr && host[0] != '\0' ? host : gFallbackAddress.c_str();
  // On failure the stack leaves the loopback address in the buffer, which still gives a parseable answer.
  sipua::sipua_guess_ip_for_via(user != nullptr ? user : "", AF_INET, address, sizeof address, destination);
  return address;
}

int identity_port_or(const char* user, int port) {
  if (user == nullptr) return port;
  const jidentity* identity = jidentity_for_user(user);
  return identity != nullptr && identity->rtp_port > 0 ? identity->rtp_port : port;
}

const char* uri_user(const osip_uri_t* uri) { return uri != nullptr ? uri->username : nullptr; }
const char* uri_host(const osip_uri_t* uri) { return uri != nullptr ? uri->host : nullptr; }

int set_sdp_body(osip_message_t* message, const std::string& text) {
  osip_content_type_t* previous = message->content_type;
  message->content_type = nullptr;
  if (osip_message_set_content_type(message, "application/sdp") != 0) {
    message->content_type = previous;
    return -1;
  }
  if (osip_message_set_body(message, text.c_str(), text.size()) != 0) {
    osip_content_type_free(message->content_type);
    message->content_type = previous;
    return -1;
  }
  osip_content_type_free(previous);
  return 0;
}

}  // namespace engine
