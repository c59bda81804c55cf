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

std::string listen_section(uint16_t port) {
  const auto address = "127.0.0.1:" + std::to_string(port);
  return "listen=udp:" + address + "\nlisten=tcp:" + address + "\n";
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
    route(AUTHENTICATE);
    save("location");
    exit;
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

// The password lives in a variable of the configuration; flag 0: it is the plain password, not HA1.
std::string authentication_route(const KamailioOptions& options) {
  if (options.digest_password.empty()) return "\nroute[AUTHENTICATE] {\n  return;\n}\n";
  const std::string realm = "\"" + options.digest_realm + "\"";
  return "\nroute[AUTHENTICATE] {\n"
         "  $var(password) = \"" +
         options.digest_password +
         "\";\n"
         "  if (!pv_www_authenticate(" +
         realm +
         ", \"$var(password)\", \"0\")) {\n"
         "    www_challenge(" +
         realm + ", \"" + (options.challenge_qop ? "1" : "0") +
         "\");\n"
         "    exit;\n"
         "  }\n"
         "}\n";
}

}  // namespace

std::string kamailio_config(const KamailioOptions& options, uint16_t port) {
  std::string config(kGlobalSection);
  return config.append(listen_section(port))
      .append(kModuleSection)
      .append(kRoutingSection)
      .append(authentication_route(options));
}

}  // namespace peers
