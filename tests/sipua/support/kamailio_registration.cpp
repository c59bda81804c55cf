/*
 * Registers a stack user at kamailio and confirms it from the registrar's side, by polling its
 * list of bindings instead of reading the stack's events.
 */
#include "support/kamailio_registration.h"

#include "sipua/sipua.h"
#include "support/stack_fixture.h"

namespace sipua_test {
namespace {

constexpr int kRegistrationSeconds = 600;

int send_register(uint16_t kamailio_port, const std::string& user) {
  if (sipua::sipua_lock() != 0) return 0;
  const std::string from = "<sip:" + user + "@127.0.0.1>";
  const std::string registrar = "sip:127.0.0.1:" + std::to_string(kamailio_port);
  osip_message_t* request = nullptr;
  int rid = sipua::sipua_register_build_initial_register(from.c_str(), registrar.c_str(), nullptr, kRegistrationSeconds,
                                                         &request);
  // A failed send becomes 0, and the return below does the same for a negative build error, so
  // callers test for 0 alone.
  if (rid > 0 && sipua::sipua_register_send_register(rid, request) != 0) rid = 0;
  sipua::sipua_unlock();
  return rid > 0 ? rid : 0;
}

}  // namespace

bool kamailio_lists_binding(const peers::Kamailio& kamailio, const std::string& user,
                            std::chrono::milliseconds within) {
  // The newline ends the name: "AoR: bob\n" does not match a binding for "bobby".
  return eventually([&] { return kamailio.rpc("ul.dump").find("AoR: " + user + "\n") != std::string::npos; }, within);
}

int register_with_kamailio(const peers::Kamailio& kamailio, const std::string& user) {
  const int rid = send_register(kamailio.port(), user);
  // The lock was released after sending, so it is not held during the polling.
  return rid > 0 && kamailio_lists_binding(kamailio, user) ? rid : 0;
}

}  // namespace sipua_test
