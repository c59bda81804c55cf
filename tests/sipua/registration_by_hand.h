// Registrations made by hand as the registration API makes them: a listed record whose REGISTER goes out in a
// non-INVITE client transaction, or one whose registrar is already known.
#pragma once

#include <gtest/gtest.h>
#include <netinet/in.h>

#include <cstdint>
#include <string>

#include "core/linked_records.h"
#include "core/sipua_internal.h"
#include "register/registration.h"
#include "support/parsed_message.h"

namespace sipua_test {

// Lists the registration and hands the REGISTER text to its transaction, which the worker sends at its next step.
// The caller holds the stack's lock.
inline sipua::sipua_reg* start_registration_by_hand(int rid, int period, const char* line,
                                                    const std::string& register_text) {
  using namespace sipua;
  auto* registration = static_cast<sipua_reg*>(osip_malloc(sizeof(sipua_reg)));
  *registration = sipua_reg{};
  registration->rid = rid;
  registration->reg_period = period;
  copy_text(registration->line, line);
  link_first(sipua_ctx.registrations, registration);
  osip_message_t* request = parse_sip(register_text).release();
  EXPECT_NE(request, nullptr) << register_text;
  EXPECT_EQ(_sipua_transaction_init(&registration->last_tr, NICT, sipua_ctx.fixed.osip, request), 0);
  osip_event_t* event = osip_new_outgoing_sipmessage(request);
  event->transactionid = registration->last_tr->transactionid;
  osip_transaction_add_event(registration->last_tr, event);
  __sipua_wakeup();
  return registration;
}

// Lists a registration whose registrar is 127.0.0.1:registrar_port, as after its first REGISTER over UDP. The caller
// holds the stack's lock.
inline sipua::sipua_reg* list_registration_at(uint16_t registrar_port) {
  using namespace sipua;
  auto* registration = static_cast<sipua_reg*>(osip_malloc(sizeof(sipua_reg)));
  *registration = sipua_reg{};
  auto* address = reinterpret_cast<sockaddr_in*>(&registration->registrar_addr);
  address->sin_family = AF_INET;
  address->sin_port = htons(registrar_port);
  address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  registration->registrar_addr_len = sizeof(sockaddr_in);
  link_first(sipua_ctx.registrations, registration);
  return registration;
}

}  // namespace sipua_test
