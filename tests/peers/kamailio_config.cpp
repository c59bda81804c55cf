/*
 * Builds the kamailio configuration text by joining fixed sections with pieces derived from the
 * options. The helpers return whole lines, or an empty string when their option is off, so
 * kamailio_config can append them all without checks. The fixed request route calls other routes
 * by name, and those are generated to match: the authentication routes, which in turn call the
 * password route, and the presence route when presence is on.
 */
#include "peers/kamailio_config.h"

#include <string_view>

namespace peers {
namespace {

// No DNS at all: the tests run without a resolver.
constexpr std::string_view kGlobalSection = R"(#!KAMAILIO
debug=2
log_stderror=yes
fork=yes
children=2
tcp_children=2
auto_aliases=no
dns=no
rev_dns=no
disable_sctp=yes
)";

// Decides both the TLS listener and the loading of the TLS module, so the two agree. With only one
// of the two paths set, TLS stays off.
bool with_tls(const KamailioOptions& options) {
  return !options.tls_certificate.empty() && !options.tls_private_key.empty();
}

std::string listen_section(const KamailioOptions& options, uint16_t port, uint16_t tls_port) {
  const auto address = "127.0.0.1:" + std::to_string(port);
  std::string section = "listen=udp:" + address + "\nlisten=tcp:" + address + "\n";
  // At 0 the line is left out, and kamailio's own default applies.
  if (options.tcp_connection_lifetime > 0)
    section += "tcp_connection_lifetime=" + std::to_string(options.tcp_connection_lifetime) + "\n";
  // The one use of tls_port: without a certificate and key its value does not matter.
  if (with_tls(options)) section += "enable_tls=yes\nlisten=tls:127.0.0.1:" + std::to_string(tls_port) + "\n";
  return section;
}

// The connection lifetime is given a second time here, as the TLS module keeps a timeout of its
// own for its connections.
std::string tls_module_section(const KamailioOptions& options) {
  if (!with_tls(options)) return "";
  return "\nloadmodule \"tls.so\"\n"
         "modparam(\"tls\", \"tls_method\", \"TLSv1.2+\")\n"
         "modparam(\"tls\", \"certificate\", \"" +
         options.tls_certificate +
         "\")\n"
         "modparam(\"tls\", \"private_key\", \"" +
         options.tls_private_key +
         "\")\n"
         "modparam(\"tls\", \"verify_certificate\", 0)\n"
         "modparam(\"tls\", \"require_certificate\", 0)\n" +
         (options.tcp_connection_lifetime > 0
              ? "modparam(\"tls\", \"connection_timeout\", " + std::to_string(options.tcp_connection_lifetime) + ")\n"
              : std::string());
}

// Modules are found on kamailio's built-in module path, which is where the distribution package installs them.
constexpr std::string_view kModuleSection = R"(
loadmodule "tm.so"
loadmodule "sl.so"
loadmodule "rr.so"
loadmodule "pv.so"
loadmodule "maxfwd.so"
loadmodule "textops.so"
loadmodule "siputils.so"
loadmodule "xlog.so"
loadmodule "usrloc.so"
loadmodule "registrar.so"
loadmodule "auth.so"

modparam("usrloc", "db_mode", 0)
)";

// The password that applies to the From user (REGISTER: also the To user) into $var(password); empty for none.
std::string password_route(const KamailioOptions& options) {
  // The shared password is set first and a matching account then overwrites it, so the order
  // matters. With digest_password "a" and an account bob with "b", a request from bob ends up with
  // "b" and one from carol with "a". If a user is listed twice, the later entry wins.
  std::string route = "\nroute[PASSWORD] {\n  $var(password) = \"" + options.digest_password + "\";\n";
  for (const auto& account : options.accounts)
    route += "  if ($fU == \"" + account.user + "\") {\n    $var(password) = \"" + account.password + "\";\n  }\n";
  return route + "}\n";
}

// A route that challenges (kind "www": 401, "proxy": 407) unless the request carries valid credentials for the
// password that applies. Flag 0 of pv_*_authenticate: the variable holds the plain password, not HA1.
std::string authentication_route(const KamailioOptions& options, const std::string& name, const std::string& kind,
                                 const char* realm_fallback) {
  const std::string flags = options.challenge_qop ? "\"1\"" : "\"0\"";
  // The fallback is a kamailio variable, expanded for each request. The same realm goes into the
  // check and the challenge: a client computes its digest over the realm it was challenged with,
  // so different ones would reject valid credentials.
  const std::string realm =
      "\"" + (options.digest_realm.empty() ? std::string(realm_fallback) : options.digest_realm) + "\"";
  // An empty password skips the check, so the request passes unchallenged. After a challenge the
  // script exits, and the client has to send the request again with credentials. Accepted
  // credentials are removed so that they are not relayed to the callee.
  return "\nroute[" + name + "] {\n  route(PASSWORD);\n  if ($var(password) != \"\" && !pv_" + kind + "_authenticate(" +
         realm + ", \"$var(password)\", \"0\")) {\n    " + kind + "_challenge(" + realm + ", " + flags +
         ");\n    exit;\n  }\n  consume_credentials();\n}\n";
}

std::string authentication_routes(const KamailioOptions& options) {
  // These two are written even when no password is set, because the fixed routing section calls
  // them by name regardless.
  std::string routes = authentication_route(options, "REGISTER_AUTH", "www", "$td") +
                       authentication_route(options, "CALL_AUTH", "proxy", "$fd");
  // The same condition guards the call in subscribe_checks, so SUBSCRIBE_AUTH exists whenever it
  // is called.
  if (options.subscribe_challenge != SubscribeChallenge::none)
    routes += authentication_route(options, "SUBSCRIBE_AUTH",
                                   options.subscribe_challenge == SubscribeChallenge::www ? "www" : "proxy", "$fd");
  return routes;
}

// The order of steps matters. Requests with a To tag leave first through IN_DIALOG, which ends in
// an exit on each path, so a re-INVITE is not challenged again. CANCEL is relayed only when it
// matches a known transaction. REGISTER is finished before the lookup, which is for requests going
// to a user. record_route keeps the proxy on the path of later requests in the dialog, which
// loose_route then recognises.
constexpr std::string_view kRoutingSection = R"(
request_route {
  if (!mf_process_maxfwd_header("10")) {
    sl_send_reply("483", "Too Many Hops");
    exit;
  }
  if (has_totag()) {
    route(IN_DIALOG);
  }
  if (is_method("CANCEL")) {
    if (t_check_trans()) {
      t_relay();
    }
    exit;
  }
  if (is_method("OPTIONS") && uri == myself && $rU == $null) {
    sl_send_reply("200", "OK");
    exit;
  }
  if (is_method("REGISTER")) {
    route(REGISTER_AUTH);
    save("location");
    exit;
  }
  # A preloaded Route naming this proxy (an outbound proxy) is used up here.
  remove_hf("Route");
  if (is_method("INVITE")) {
    route(CALL_AUTH);
  }
  if (!lookup("location")) {
    xlog("L_INFO", "no contact for $ru\n");
    sl_send_reply("404", "Not Found");
    exit;
  }
  record_route();
  route(RELAY);
}

route[IN_DIALOG] {
  if (loose_route()) {
    route(RELAY);
  }
  if (is_method("ACK")) {
    if (t_check_trans()) {
      t_relay();
    }
    exit;
  }
  sl_send_reply("404", "Not Here");
  exit;
}

route[RELAY] {
  if (!t_relay()) {
    sl_reply_error();
  }
  exit;
}
)";

// Each loadmodule line comes before the modparam lines for its module, as kamailio requires. The
// htable module is loaded only for a list of presentities; size=4 means 2^4 = 16 buckets, not a
// limit of four entries.
std::string presence_modules(const KamailioOptions& options) {
  if (!options.presence) return "";
  const std::string db_url = "\"text://" + options.presence_db_dir + "\"";
  return "loadmodule \"db_text.so\"\nloadmodule \"presence.so\"\nloadmodule \"presence_xml.so\"\n"
         "loadmodule \"presence_mwi.so\"\n"
         "modparam(\"presence\", \"db_url\", " +
         db_url +
         ")\n"
         "modparam(\"presence_xml\", \"db_url\", " +
         db_url +
         ")\n"
         "modparam(\"presence_xml\", \"force_active\", 1)\n" +
         (options.presence_max_expires > 0
              ? "modparam(\"presence\", \"max_expires\", " + std::to_string(options.presence_max_expires) + ")\n"
              : std::string()) +
         (options.presentities.empty()
              ? std::string()
              : "loadmodule \"htable.so\"\nmodparam(\"htable\", \"htable\", \"presentities=>size=4;\")\n");
}

// The checks a SUBSCRIBE passes before the presence server takes it: credentials, then a known presentity.
std::string subscribe_checks(const KamailioOptions& options) {
  // Each check tests the method again because the presence route takes PUBLISH too, which must
  // pass untouched. Credentials come first, so a user who still has to authenticate gets the
  // challenge and not the 404.
  std::string checks;
  if (options.subscribe_challenge != SubscribeChallenge::none)
    checks += "  if (is_method(\"SUBSCRIBE\")) {\n    route(SUBSCRIBE_AUTH);\n  }\n";
  if (options.presentities.empty()) return checks;
  return checks +
         "  if (is_method(\"SUBSCRIBE\") && $sht(presentities=>$tU) == $null) {\n"
         "    sl_send_reply(\"404\", \"Not Found\");\n    exit;\n  }\n";
}

// The known presentities, filled when kamailio starts.
std::string presentity_table(const KamailioOptions& options) {
  // For the user bob the route gets "$sht(presentities=>bob) = 1;". The value is just a marker, as
  // the check only compares the entry with $null.
  if (!options.presence || options.presentities.empty()) return "";
  std::string route = "\nevent_route[htable:mod-init] {\n";
  for (const auto& user : options.presentities) route += "  $sht(presentities=>" + user + ") = 1;\n";
  return route + "}\n";
}

// Runs before any other routing, so in-dialog SUBSCRIBEs reach the presence server too.
std::string presence_route(const KamailioOptions& options) {
  // For other methods the return hands control back to request_route, which goes on with its next
  // step. PUBLISH and SUBSCRIBE end here: t_newtran creates the transaction that the presence
  // handlers reply in, and the final exit keeps them from reaching the location lookup.
  return "\nroute[PRESENCE] {\n  if (!is_method(\"PUBLISH|SUBSCRIBE\")) return;\n" + subscribe_checks(options) +
         R"(  if (!t_newtran()) {
    sl_reply_error();
    exit;
  }
  if (is_method("PUBLISH")) {
    handle_publish();
  } else {
    handle_subscribe();
  }
  exit;
}
)";
}

std::string routing_section(const KamailioOptions& options) {
  std::string routing(kRoutingSection);
  if (!options.presence) return routing;
  // Must match a line of kRoutingSection exactly, indentation included; if it is not found, insert
  // throws std::out_of_range. The first match is in request_route, so the presence call lands
  // after the Max-Forwards check and before the in-dialog branch.
  const std::string_view first_step = "  if (has_totag()) {";
  routing.insert(routing.find(first_step), "  route(PRESENCE);\n");
  return routing.append(presence_route(options)).append(presentity_table(options));
}

// The registrar and auth parameters rely on kModuleSection having loaded those modules, so this
// text has to come after it.
std::string optional_modules(const KamailioOptions& options) {
  std::string modules = presence_modules(options);
  if (options.max_expires > 0)
    modules += "modparam(\"registrar\", \"max_expires\", " + std::to_string(options.max_expires) + ")\n";
  if (options.nonce_expire > 0)
    modules += "modparam(\"auth\", \"nonce_expire\", " + std::to_string(options.nonce_expire) + ")\n";
  // Mode 1 makes the registrar refuse a too short binding with 423 instead of raising it to the
  // minimum.
  if (options.min_expires > 0)
    modules += "modparam(\"registrar\", \"min_expires\", " + std::to_string(options.min_expires) +
               ")\nmodparam(\"registrar\", \"min_expires_mode\", 1)\n";
  if (!options.control_socket.empty())
    modules += "loadmodule \"ctl.so\"\nmodparam(\"ctl\", \"binrpc\", \"unix:" + options.control_socket + "\")\n";
  return modules;
}

}  // namespace

// Modules come before the routes because the routes use functions that the modules export. The
// routes themselves may follow their callers.
std::string kamailio_config(const KamailioOptions& options, uint16_t port, uint16_t tls_port) {
  std::string config(kGlobalSection);
  return config.append(listen_section(options, port, tls_port))
      .append(kModuleSection)
      .append(optional_modules(options))
      .append(tls_module_section(options))
      .append(routing_section(options))
      .append(password_route(options))
      .append(authentication_routes(options));
}

}  // namespace peers
