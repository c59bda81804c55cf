#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace peers {

// A digest account: its REGISTERs are challenged with 401 and its new calls with 407.
struct KamailioAccount {
  std::string user;
  std::string password;
};

// How the presence server challenges SUBSCRIBE (initial and in-dialog) from a user with a password.
enum class SubscribeChallenge { none, www, proxy };  // www: 401, proxy: 407

// What a test needs from its kamailio; grows as tests need TLS or presence.
struct KamailioOptions {
  // With a password, every user's REGISTER and new call is challenged (401, 407) and accepted with this password.
  std::string digest_password;
  // Realm of the challenges; empty: the To domain for REGISTER, the From domain for calls.
  std::string digest_realm;
  bool challenge_qop = true;  // challenges offer qop=auth
  // Users with passwords of their own; other users pass unchallenged unless digest_password is set.
  std::vector<KamailioAccount> accounts;
  int max_expires = 0;         // registrar's longest binding in seconds; 0 keeps kamailio's default
  int nonce_expire = 0;        // seconds a challenge's nonce stays valid; 0 keeps kamailio's default
  int min_expires = 0;         // above 0: a REGISTER asking for a shorter binding gets 423 with this Min-Expires
  std::string control_socket;  // path of the kamcmd socket; empty for none (Kamailio::start sets it)
  // With both, kamailio also listens for TLS (TLS 1.2 and later, no client certificates asked) on a port of its own.
  std::string tls_certificate;
  std::string tls_private_key;
  // Above 0: kamailio closes TCP and TLS connections idle for this many seconds.
  int tcp_connection_lifetime = 0;
  // A presence server (presence, presence_xml with force_active, presence_mwi): PUBLISH and SUBSCRIBE are handled by
  // kamailio itself, its tables kept as db_text files in presence_db_dir (Kamailio::start copies them fresh).
  bool presence = false;
  std::string presence_db_dir;
  // With presence: the longest publication and subscription in seconds; 0 keeps kamailio's default.
  int presence_max_expires = 0;
  // With presence: SUBSCRIBE from a user with a password is challenged before the presence server sees it.
  SubscribeChallenge subscribe_challenge = SubscribeChallenge::none;
  // With presence and a list: a SUBSCRIBE (initial or in-dialog) to any other To user is answered 404, an unknown
  // presentity. The list is kept in kamailio's htable "presentities", so a test can remove one while it runs.
  std::vector<std::string> presentities;
};

// The kamailio.cfg text for a server on 127.0.0.1:port (UDP and TCP, and TLS on tls_port when the options name a
// certificate): OPTIONS to the server itself is answered 200, REGISTER is saved in memory (after digest
// authentication when a password applies), and any other request, its preloaded Route dropped, goes to the registered
// contacts of its Request-URI (404 when there are none). Passwords live in a variable of the configuration, no
// database. With presence, PUBLISH and SUBSCRIBE (initial and in-dialog) go to the presence modules first.
std::string kamailio_config(const KamailioOptions& options, uint16_t port, uint16_t tls_port = 0);

}  // namespace peers
