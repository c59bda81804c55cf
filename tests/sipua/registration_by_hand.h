// A registration made by hand as the registration API makes it: a listed record whose REGISTER goes out in a
// non-INVITE client transaction.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/linked_records.h"
#include "core/sipua_internal.h"
#include "register/registration.h"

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
  osip_message_t* request = nullptr;
  osip_message_init(&request);
  EXPECT_EQ(osip_message_parse(request, register_text.data(), register_text.size()), 0) << register_text;
  EXPECT_EQ(_sipua_transaction_init(&registration->last_tr, NICT, sipua_ctx.osip, request), 0);
  osip_event_t* event = osip_new_outgoing_sipmessage(request);
  event->transactionid = registration->last_tr->transactionid;
  osip_transaction_add_event(registration->last_tr, event);
  __sipua_wakeup();
  return registration;
}

}  // namespace sipua_test
