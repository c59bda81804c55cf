// The stack's message builders running out of memory at each of their allocations in turn.
//
// Scenarios: for every builder of a table (default answers to INVITE, SUBSCRIBE and NOTIFY, inside a dialog and
// outside; answers that establish a dialog; answers to an INVITE and a SUBSCRIBE built, or built and handed to
// their server transactions; REGISTER, INVITE, MESSAGE, OPTIONS and PUBLISH outside dialogs; BYE and ACK inside a
// dialog; CANCEL) allocation n = 1, 2, ... fails until the builder reaches no failing allocation. After each
// failure the builder reports an error, leaves its out value null and hands no answer to the transaction (never
// success with a half-built message), and every block it allocated is freed (the hook's own count per run, and
// LeakSanitizer at exit); the run that reaches no failure builds the same message as one without the hook. The
// same for dialogs made as callee and as caller: whole, or an error with nothing left.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "call/call.h"
#include "call/call_api.h"
#include "core/linked_records.h"
#include "core/sipua_internal.h"
#include "peers/udp_peer.h"
#include "register/registration.h"
#include "request_builders_support.h"
#include "response/response_builders.h"
#include "sipua/sipua_nat.h"
#include "support/failing_allocator.h"

namespace sipua {
namespace {

using sipua_test::HeldAllocations;
using sipua_test::normalized;
using sipua_test::parse_sip;
using sipua_test::parsed_message;
using sipua_test::text_of;
using sipua_test::with_allocation_failing;

constexpr const char* kCaller = "\"Alice\" <sip:alice@example.org>";
constexpr const char* kCallee = "<sip:bob@example.com>";
// More allocations than any builder makes: a builder that still fails there never finishes.
constexpr int kAllocationLimit = 2000;

// libosip2's parsers go on when they cannot keep a parameter or header they parsed: the parsed text loses it, the
// parse reports success, and the piece leaks inside libosip2. Nothing outside can tell, and the texts they parse
// (the callee, the caller, a route, a registrar, a given Contact) can only be parsed by them, so a failure inside
// them is left out of the checks. So is libosip2's whole-message copy, which the dialog keeps of a 2xx it resends:
// it reports success with pieces missing and leaks the pieces it could not link; and so is its setter that puts a
// header from the callee's URI into the field it keeps for the header's name, which loses the header the same way.
constexpr const char* kLossyLibosipFunctions[] = {
    "osip_uri_parse_params",          // URI parameters (";lr" of a route)
    "osip_uri_parse_headers",         // URI headers ("?Subject=...")
    "__osip_generic_param_parseall",  // header parameters of a parsed From, To or Contact
    "osip_message_clone",             // the 2xx a dialog keeps (sipua_dialog_set_200ok)
    "osip_message_set_header",        // a URI header, set through osip_message_set_multiple_header
};

bool failed_inside_lossy_libosip() {
  for (const std::string& caller : sipua_test::failed_allocation_callers())
    for (const char* lossy : kLossyLibosipFunctions)
      if (caller == lossy) return true;
  return false;
}

std::string request_text(const std::string& method, int peer_port, const std::string& extra = "") {
  const std::string via_port = std::to_string(peer_port);
  const std::string lines[] = {
      method + " sip:bob@127.0.0.1 SIP/2.0",
      "Via: SIP/2.0/UDP 127.0.0.1:" + via_port + ";branch=z9hG4bK" + method,
      "Via: SIP/2.0/TCP 192.0.2.50:5060;branch=z9hG4bKproxy",
      "Record-Route: <sip:p1.example.com;lr>",
      "Record-Route: <sip:p2.example.com;lr>",
      "From: <sip:alice@127.0.0.1>;tag=alice-tag",
      "To: <sip:bob@127.0.0.1>",
      "Call-ID: oom-1@127.0.0.1",
      "CSeq: 4 " + method,
      "Contact: <sip:alice@127.0.0.1:" + via_port + ">",
  };
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text + extra + "Content-Length: 0\r\n\r\n";
}

// The 200 that made the caller dialog the in-dialog requests are built in.
constexpr const char* kDialogAnswer =
    "SIP/2.0 200 OK\r\n"
    "Via: SIP/2.0/UDP 192.0.2.7:5060;branch=z9hG4bK77\r\n"
    "Record-Route: <sip:p2.example.com;lr>\r\n"
    "Record-Route: <sip:p1.example.com>\r\n"
    "From: <sip:alice@example.org>;tag=alice-tag\r\n"
    "To: <sip:bob@example.com>;tag=bob-tag\r\n"
    "Call-ID: dialog-1@example.org\r\n"
    "CSeq: 20 INVITE\r\n"
    "Contact: <sip:bob@198.51.100.9:5070>\r\n"
    "Content-Length: 0\r\n\r\n";

// One builder: under the lock it makes a message into `out` (or, for a sender, the answer it handed to the
// transaction) and returns its result.
struct builder_case {
  const char* name;
  std::function<int(osip_message_t** out)> build;
};

class BuildersOutOfMemory : public sipua_test::RequestFixture {
 protected:
  void SetUp() override {
    RequestFixture::SetUp();
    locked([] { sipua_set_user_agent("Tavrinolex/2.1"); });
    invite = parse_sip(request_text("INVITE", peer.port()));
    subscribe = parse_sip(request_text("SUBSCRIBE", peer.port(), "Event: dialog\r\n"));
    notify = parse_sip(request_text("NOTIFY", peer.port(), "Event: presence\r\n"));
    options = parse_sip(request_text("OPTIONS", peer.port(), ""));
    dialog_answer = parse_sip(kDialogAnswer);
    ASSERT_NE(invite, nullptr);
    ASSERT_NE(subscribe, nullptr);
    ASSERT_NE(notify, nullptr);
    ASSERT_NE(options, nullptr);
    ASSERT_NE(dialog_answer, nullptr);
    locked([&] { ASSERT_EQ(osip_dialog_init_as_uac(&caller_dialog, dialog_answer.get()), 0); });
  }

  void TearDown() override {
    locked([&] {
      osip_dialog_free(caller_dialog);
      while (sipua_dialog* dialog = subscription_dialogs) {
        unlink(subscription_dialogs, dialog);
        sipua_dialog_free(dialog);
      }
      // Whichever transaction the test made goes with the stack.
      for (osip_transaction_t* transaction : {invite_transaction, subscribe_transaction})
        if (transaction != nullptr) osip_list_add(&sipua_ctx.transactions, transaction, 0);
    });
    RequestFixture::TearDown();
  }

  // A server transaction whose machine has taken in a request a peer sent.
  osip_transaction_t* received(osip_fsm_type_t kind, const std::string& text) {
    osip_transaction_t* transaction = nullptr;
    locked([&] {
      osip_event_t* arrival = osip_parse(text.data(), text.size());
      ASSERT_NE(arrival, nullptr);
      ASSERT_EQ(_sipua_transaction_init(&transaction, kind, sipua_ctx.fixed.osip, arrival->sip), 0);
      osip_transaction_add_event(transaction, arrival);
      __sipua_wakeup();
    });
    EXPECT_TRUE(sipua_test::eventually([&] {
      bool ready = false;
      locked([&] { ready = transaction != nullptr && transaction->orig_request != nullptr; });
      return ready;
    }));
    return transaction;
  }

  // The answer a sender handed to the transaction, taken back before its machine runs (the lock is held).
  static osip_message_t* take_queued_answer(osip_transaction_t* transaction) {
    auto* event = static_cast<osip_event_t*>(osip_fifo_tryget(transaction->transactionff));
    if (event == nullptr) return nullptr;
    osip_message_t* answer = event->sip;
    osip_free(event);
    return answer;
  }

  // The builder's message without any failing allocation, its random values marked.
  std::string whole_message(const builder_case& builder) {
    osip_message_t* built = nullptr;
    int result = SIPUA_UNDEFINED_ERROR;
    locked([&] { result = builder.build(&built); });
    parsed_message owned(built);
    EXPECT_EQ(result, SIPUA_OK) << builder.name;
    EXPECT_NE(built, nullptr) << builder.name;
    return normalized(text_of(built));
  }

  // Fails allocation 1, 2, ... of the builder until it reaches none; the number of runs that failed one.
  int expect_clean_failures(const builder_case& builder) {
    const std::string whole = whole_message(builder);
    int failing_runs = 0;
    for (int nth = 1; nth < kAllocationLimit; ++nth) {
      HeldAllocations held;
      osip_message_t* built = nullptr;
      int result = SIPUA_UNDEFINED_ERROR;
      bool reached = false;
      locked([&] { reached = with_allocation_failing(nth, [&] { result = builder.build(&built); }); });
      parsed_message owned(built);
      const std::string at = std::string(builder.name) + ", allocation " + std::to_string(nth);
      EXPECT_EQ(built != nullptr, result == SIPUA_OK) << at << ": result " << result;
      if (!reached) {
        EXPECT_EQ(result, SIPUA_OK) << at;
        EXPECT_EQ(normalized(text_of(built)), whole) << at;
        owned.reset();
        EXPECT_EQ(held.count(), 0u) << at << ": blocks left once the message is freed";
        return failing_runs;
      }
      ++failing_runs;
      if (failed_inside_lossy_libosip()) {
        owned.reset();
        held.ignore_held();
        continue;
      }
      if (built != nullptr) EXPECT_EQ(normalized(text_of(built)), whole) << at;
      EXPECT_NE(result, SIPUA_OK) << at << ": success reported with a failed allocation";
      owned.reset();
      EXPECT_EQ(held.count(), 0u) << at << ": blocks left once the message is freed";
    }
    ADD_FAILURE() << builder.name << " still fails after " << kAllocationLimit << " allocations";
    return failing_runs;
  }

  void expect_clean_failures_of_each(const std::vector<builder_case>& builders) {
    for (const builder_case& builder : builders) EXPECT_GT(expect_clean_failures(builder), 0) << builder.name;
  }

  peers::UdpPeer peer;
  parsed_message invite;
  parsed_message subscribe;
  parsed_message notify;
  parsed_message options;
  parsed_message dialog_answer;
  osip_dialog* caller_dialog = nullptr;
  osip_transaction_t* invite_transaction = nullptr;
  osip_transaction_t* subscribe_transaction = nullptr;
  sipua_dialog* subscription_dialogs = nullptr;
};

TEST_F(BuildersOutOfMemory, DefaultAnswersFailWholeAndFreeWhatTheyMade) {
  auto default_answer = [](osip_dialog* dialog, int status, osip_message_t* request) {
    return [=](osip_message_t** out) { return _sipua_build_response_default(out, dialog, status, request); };
  };
  expect_clean_failures_of_each({
      {.name = "100 to INVITE", .build = default_answer(nullptr, 100, invite.get())},
      {.name = "180 to INVITE", .build = default_answer(nullptr, 180, invite.get())},
      {.name = "486 to INVITE", .build = default_answer(nullptr, 486, invite.get())},
      {.name = "202 to SUBSCRIBE", .build = default_answer(nullptr, 202, subscribe.get())},
      {.name = "481 to NOTIFY", .build = default_answer(nullptr, 481, notify.get())},
      {.name = "200 to NOTIFY in a dialog", .build = default_answer(caller_dialog, 200, notify.get())},
      {.name = "200 to OPTIONS, with its capabilities", .build = default_answer(nullptr, 200, options.get())},
  });
}

TEST_F(BuildersOutOfMemory, AnswersThatEstablishADialogFailWholeAndFreeWhatTheyMade) {
  auto completed = [](int status, osip_message_t* request) {
    return [=](osip_message_t** out) {
      osip_message_t* raw = nullptr;
      int result = _sipua_build_response_default(&raw, nullptr, status, request);
      if (result != 0) return result;
      message_ptr answer(raw);
      result = complete_answer_that_establish_a_dialog(raw, request);
      if (result == 0) *out = answer.release();
      return result;
    };
  };
  expect_clean_failures_of_each({
      {.name = "completed 200 to INVITE", .build = completed(200, invite.get())},
      {.name = "completed 101 to SUBSCRIBE", .build = completed(101, subscribe.get())},
  });
}

TEST_F(BuildersOutOfMemory, AnswersToAnInviteFailWholeAndFreeWhatTheyMade) {
  invite_transaction = received(IST, request_text("INVITE", peer.port()));
  ASSERT_NE(invite_transaction, nullptr);
  sipua_call call{};
  call.inc_tr = invite_transaction;
  sipua_dialog* dialog = nullptr;
  locked([&] {
    osip_message_t* ringing = nullptr;
    ASSERT_EQ(_sipua_answer_invite_123456xx(&call, nullptr, 180, &ringing, 0), 0);
    parsed_message owned(ringing);
    ASSERT_EQ(sipua_dialog_init_as_uas(&dialog, invite_transaction->orig_request, ringing), 0);
  });
  auto built = [&call](int status) {
    return
        [&call, status](osip_message_t** out) { return _sipua_answer_invite_123456xx(&call, nullptr, status, out, 0); };
  };
  auto sent = [&call](sipua_dialog* in_dialog, int status) {
    return [&call, in_dialog, status](osip_message_t** out) {
      int result = _sipua_answer_invite_123456xx(&call, in_dialog, status, nullptr, 1);
      *out = take_queued_answer(call.inc_tr);
      // A 2xx the dialog keeps for resending is one that went out.
      if (in_dialog != nullptr) EXPECT_EQ(in_dialog->kept_200ok != nullptr, result == SIPUA_OK);
      if (in_dialog != nullptr && in_dialog->kept_200ok != nullptr) {
        osip_message_free(in_dialog->kept_200ok);
        in_dialog->kept_200ok = nullptr;
      }
      return result;
    };
  };
  expect_clean_failures_of_each({
      {.name = "180 to INVITE built", .build = built(180)},
      {.name = "200 to INVITE built", .build = built(200)},
      {.name = "183 to INVITE sent", .build = sent(nullptr, 183)},
      {.name = "486 to INVITE sent", .build = sent(nullptr, 486)},
      {.name = "200 to INVITE sent in its dialog", .build = sent(dialog, 200)},
  });
  locked([&] { sipua_dialog_free(dialog); });
}

TEST_F(BuildersOutOfMemory, AnswersToASubscribeFailWholeAndFreeWhatTheyMade) {
  subscribe_transaction = received(NIST, request_text("SUBSCRIBE", peer.port(), "Event: dialog\r\n"));
  ASSERT_NE(subscribe_transaction, nullptr);
  osip_transaction_t* transaction = subscribe_transaction;
  // The callee dialog an earlier 202 made; making one is the dialog records' own concern.
  locked([&] {
    osip_message_t* first = nullptr;
    ASSERT_EQ(_sipua_build_response_default(&first, nullptr, 202, transaction->orig_request), 0);
    parsed_message owned(first);
    ASSERT_EQ(complete_answer_that_establish_a_dialog(first, transaction->orig_request), 0);
    ASSERT_EQ(sipua_dialog_init_as_uas(&subscription_dialogs, transaction->orig_request, first), 0);
  });
  sipua_dialog* dialog = subscription_dialogs;
  auto sent = [this, transaction, dialog](int status) {
    return [this, transaction, dialog, status](osip_message_t** out) {
      int result = status < 300 ? answer_subscribe_1xx(transaction, &subscription_dialogs, dialog, status)
                                : answer_subscribe_3456xx(transaction, dialog, status);
      *out = take_queued_answer(transaction);
      return result;
    };
  };
  expect_clean_failures_of_each({
      {.name = "202 to SUBSCRIBE in its dialog sent", .build = sent(202)},
      {.name = "200 to a refreshing SUBSCRIBE sent", .build = sent(200)},
      {.name = "403 to SUBSCRIBE sent", .build = sent(403)},
  });
  EXPECT_EQ(subscription_dialogs, dialog);
  EXPECT_EQ(dialog->next, nullptr);
}

TEST_F(BuildersOutOfMemory, RequestsOutsideDialogsFailWholeAndFreeWhatTheyMade) {
  auto register_with = [](const char* contact) {
    return [contact](osip_message_t** out) {
      return generating_register(nullptr, out, "UDP", kCaller, "sip:example.org", contact, 3600);
    };
  };
  auto request = [](const char* method, const char* to, const char* route) {
    return
        [=](osip_message_t** out) { return generating_request_out_of_dialog(out, method, to, "UDP", kCaller, route); };
  };
  // The initial INVITE as the call API makes it: the request and then its Contact.
  auto invite_through = [](const char* to, const char* route) {
    return [=](osip_message_t** out) {
      osip_message_t* raw = nullptr;
      int result = generating_request_out_of_dialog(&raw, "INVITE", to, "UDP", kCaller, route);
      if (result != 0) return result;
      message_ptr invite(raw);
      result = _sipua_dialog_add_contact(raw, nullptr);
      if (result == 0) *out = invite.release();
      return result;
    };
  };
  locked([] { PORT_Set_Port_For_Account(40123, "alice", "198.51.100.20"); });
  expect_clean_failures_of_each({
      {.name = "REGISTER", .build = register_with(nullptr)},
      {.name = "REGISTER with a given Contact", .build = register_with("<sip:alice@192.0.2.7:5070>;expires=60")},
      {.name = "INVITE", .build = invite_through(kCallee, nullptr)},
      {.name = "INVITE through a loose router", .build = invite_through(kCallee, "<sip:proxy.example.net;lr>")},
      {.name = "INVITE through a strict router", .build = invite_through(kCallee, "<sip:proxy.example.net>")},
      {.name = "INVITE with headers in its URI",
       .build = invite_through("<sip:bob@example.com?Subject=hi&Priority=urgent>", nullptr)},
      {.name = "MESSAGE", .build = request("MESSAGE", kCallee, nullptr)},
      {.name = "OPTIONS", .build = request("OPTIONS", kCallee, nullptr)},
      {.name = "PUBLISH",
       .build = [](osip_message_t** out) { return generating_publish(out, kCaller, kCaller, nullptr); }},
  });
}

TEST_F(BuildersOutOfMemory, RequestsInADialogAndCancelFailWholeAndFreeWhatTheyMade) {
  osip_dialog* dialog = caller_dialog;
  auto in_dialog = [dialog](const char* method) {
    return [dialog, method](osip_message_t** out) {
      dialog->local_cseq = 20;  // each run numbers its request alike
      return _sipua_build_request_within_dialog(out, method, dialog, "UDP");
    };
  };
  osip_message_t* cancelled = invite.get();
  expect_clean_failures_of_each({
      {.name = "BYE", .build = in_dialog("BYE")},
      {.name = "ACK", .build = in_dialog("ACK")},
      {.name = "CANCEL", .build = [cancelled](osip_message_t** out) { return generating_cancel(out, cancelled); }},
  });
}

// What a dialog holds, as text: Call-ID, tags, both addresses, the remote target and the route set.
std::string dialog_text(const osip_dialog* dialog) {
  auto header_text = [](osip_from_t* header) {
    char* text = nullptr;
    if (header == nullptr || osip_from_to_str(header, &text) != 0) return std::string("-");
    std::string copy = text;
    osip_free(text);
    return copy;
  };
  std::string text = std::string(dialog->call_id) + "|" + dialog->local_tag + "|" + dialog->remote_tag + "|" +
                     header_text(dialog->local_uri) + "|" + header_text(dialog->remote_uri) + "|" +
                     header_text(dialog->remote_target);
  for (osip_from_t* route : elements_of<osip_from_t>(&dialog->route_set)) text += "|" + header_text(route);
  return text;
}

// A dialog made from messages: whole, or an error with nothing left behind.
struct dialog_case {
  const char* name;
  std::function<int(osip_dialog** out)> make;
};

TEST_F(BuildersOutOfMemory, DialogsAreMadeWholeOrNotAtAll) {
  parsed_message ringing = parse_sip(std::string(kDialogAnswer).replace(8, 6, "180 Ringing"));
  // An early NOTIFY to our SUBSCRIBE carries our tag in its To.
  std::string early_notify = request_text("NOTIFY", peer.port(), "Event: presence\r\n");
  early_notify.replace(early_notify.find("To: <sip:bob@127.0.0.1>"), 23, "To: <sip:bob@127.0.0.1>;tag=our-tag");
  parsed_message notify_in_dialog = parse_sip(early_notify);
  ASSERT_NE(ringing, nullptr);
  ASSERT_NE(notify_in_dialog, nullptr);
  const dialog_case cases[] = {
      {.name = "callee, from the INVITE and our 200",
       .make = [&](osip_dialog** out) { return osip_dialog_init_as_uas(out, invite.get(), dialog_answer.get()); }},
      {.name = "caller, from the peer's 180",
       .make = [&](osip_dialog** out) { return osip_dialog_init_as_uac(out, ringing.get()); }},
      {.name = "caller, from the peer's NOTIFY",
       .make =
           [&](osip_dialog** out) {
             return osip_dialog_init_as_uac_with_remote_request(out, notify_in_dialog.get(), 1);
           }},
  };
  for (const dialog_case& c : cases) {
    osip_dialog* whole = nullptr;
    locked([&] { ASSERT_EQ(c.make(&whole), SIPUA_OK) << c.name; });
    ASSERT_NE(whole, nullptr) << c.name;
    const std::string whole_text = dialog_text(whole);
    osip_dialog_free(whole);
    int nth = 1;
    for (bool reached = true; reached && nth < kAllocationLimit; ++nth) {
      HeldAllocations held;
      osip_dialog* made = nullptr;
      int result = SIPUA_UNDEFINED_ERROR;
      locked([&] { reached = with_allocation_failing(nth, [&] { result = c.make(&made); }); });
      const std::string at = std::string(c.name) + ", allocation " + std::to_string(nth);
      EXPECT_EQ(made != nullptr, result == SIPUA_OK) << at << ": result " << result;
      if (reached) EXPECT_NE(result, SIPUA_OK) << at << ": success reported with a failed allocation";
      if (made != nullptr) EXPECT_EQ(dialog_text(made), whole_text) << at;
      osip_dialog_free(made);
      EXPECT_EQ(held.count(), 0u) << at << ": blocks left once the dialog is freed";
    }
    EXPECT_GT(nth, 2) << c.name << ": no allocation failed";
  }
}

}  // namespace
}  // namespace sipua
