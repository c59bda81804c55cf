/*
 * Builds a phone core over a settings file with windows supplied by the fixture, and lets a test
 * put calls into the engine's table and feed the core SIP events. The message builders share one
 * dialog, and the events carry the ids that were written to the slot, so a test sets up the call
 * on a line before it sends an event for it. Events from a running stack reach the manager through
 * the dispatch loop, which also turns the Qt loop. The engine's call table is global, so it is
 * initialised before and after each test.
 */
#include "call_events_fixture.h"

#include <gtest/gtest.h>
#include <osipparser2/osip_parser.h>

#include <QCoreApplication>
#include <string>
#include <thread>

#include "engine/calls/calls.h"
#include "secret_service.h"

namespace phone_test {

// A text that can't be parsed fails the test and is printed, but the function still returns the
// message.
Message parsed_message(const std::string& text) {
  osip_message_t* message = nullptr;
  osip_message_init(&message);
  EXPECT_EQ(osip_message_parse(message, text.c_str(), text.size()), 0) << text;
  return Message(message);
}

// The request comes from the other side: bob with tag t1 is in From, and alice with the local tag
// f1 is in To.
Message request_in_dialog(const char* method) {
  return parsed_message(std::string(method) +
                        " sip:bob@127.0.0.1:5082 SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:5082;branch=z9hG4bK7\r\n"
                        "From: <sip:bob@127.0.0.1>;tag=t1\r\nTo: <sip:alice@127.0.0.1>;tag=f1\r\nCall-ID: a1\r\n"
                        "CSeq: 2 " +
                        method + "\r\nContent-Length: 0\r\n\r\n");
}

// Here the tags are the other way round, because an answer repeats the From of the request it
// belongs to. It always answers alice's INVITE with CSeq 1, whatever the status.
Message answer_in_dialog(int status, const char* reason) {
  return parsed_message("SIP/2.0 " + std::to_string(status) + " " + reason +
                        "\r\nVia: SIP/2.0/UDP 127.0.0.1:5082;branch=z9hG4bK7\r\n"
                        "From: <sip:alice@127.0.0.1>;tag=f1\r\nTo: <sip:bob@127.0.0.1>;tag=t1\r\nCall-ID: a1\r\n"
                        "CSeq: 1 INVITE\r\nContent-Length: 0\r\n\r\n");
}

CallEventsFixture::CallEventsFixture(Stack stack, const QString& app_folder) {
  platform_test::ensure_application();
  engine::__call_init();
  if (stack == Stack::kFixture) stack_.emplace();
  // Has to be set before the core is built, because it is passed on in the Services below.
  if (!app_folder.isEmpty()) app_help_ = platform::NAppHelp(app_folder);
  defaults_ = std::make_unique<platform::UserDefaults>(settings_path());
  core_ = std::make_unique<phone::PhoneCore>(
      phone::PhoneCore::Services{*defaults_, *main_thread_, nullptr,
                                 QString::fromStdString((folder_.path() / "app").string()), trace_, app_help_},
      phone::PhoneCore::Window{&notices_, &lines_window_, &history_window_, nullptr, &call_window_, &announcer_});
  core_->Connect(phone::PhoneCore::AddressBook{.names = &names_});
  // These pointers are shortcuts into core_ and are valid only as long as it exists.
  manager_ = &core_->manager();
  history_ = &core_->calls();
  actions_ = &core_->actions();
  call_lines_ = &core_->lines();
  events_ = &core_->events();
}

// The body runs before the members are destroyed, so the table is reset while the core still
// exists.
CallEventsFixture::~CallEventsFixture() { engine::__call_init(); }

// Writing the setting is not enough; the store takes over the new accounts with MakeCopyOfServers.
void CallEventsFixture::store_accounts(const QVariantList& accounts) {
  defaults_->set("sipArray", accounts);
  core_->preferences().MakeCopyOfServers();
}

void CallEventsFixture::dispatch_for(std::chrono::milliseconds span) {
  const auto until = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < until) {
    QCoreApplication::processEvents();
    if (!stack_) {
      // Without a stack there is no event wait to slow the loop down, so a short sleep keeps it
      // from spinning.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    sipua::sipua_event* event = sipua::sipua_event_wait(0, 20);
    if (event == nullptr) continue;
    manager_->SIPHandler(*event);
    sipua::sipua_event_free(event);
  }
}

// Slots count from 1 and the engine's table from 0: slot 2 uses calls[1] with cid 102 and did 902.
// Any state other than calling makes the slot an active call.
call& CallEventsFixture::call_on_line(int slot, int mode, int state) {
  call& record = engine::calls[slot - 1];
  record.in_use = 1;
  record.cid = 100 + slot;
  record.did = 900 + slot;
  record.slot_state = state == phone::LnStateCalling ? engine::SLOT_CALLING_OUT : engine::SLOT_ACTIVE;
  record.hold_state = engine::kHoldNone;
  record.ext_mode = mode;
  // The line gets the call's id before its state changes, so the two already belong together
  // during the transitions.
  line(slot).setValue(record.cid, QStringLiteral("callId"));
  bring_to(slot, state);
  return record;
}

void CallEventsFixture::bring_to(int slot, int state) {
  // The paths of the line's transition table from Off.
  const QList<int> placed = {phone::LnStateReady, phone::LnStateDialing, phone::LnStateCalling};
  const QList<int> answered = {phone::LnStateRinging, phone::LnStateConnected, phone::LnStateHolded};
  // Only the calling state is reached by the outgoing path. The others must be ringing, connected
  // or held; connected, for example, takes the steps ringing and connected and stops there.
  const QList<int>& path = state == phone::LnStateCalling ? placed : answered;
  for (int step : path) {
    EXPECT_TRUE(call_lines_->SetState(step, nullptr, line(slot))) << step;
    if (step == state) return;
  }
}

// The ids follow the same rule as in call_on_line, so slot 1 gives 101 and 901. The event just
// points to the messages, and the caller keeps them alive while it is in use.
sipua::sipua_event CallEventsFixture::event_of(int type, int slot, osip_message_t* request, osip_message_t* response) {
  sipua::sipua_event event{};
  event.type = type;
  event.cid = 100 + slot;
  event.did = 900 + slot;
  event.request = request;
  event.response = response;
  return event;
}

phone::NLine* CallEventsFixture::ringing_line() const {
  for (int slot = 1; slot < 6; ++slot) {
    if (call_lines_->line(slot)->State() == phone::LnStateRinging) return call_lines_->line(slot);
  }
  return nullptr;
}

int CallEventsFixture::answers_sent(int status) {
  int count = 0;
  const std::string start = "SIP/2.0 " + std::to_string(status) + " ";
  // The status line must stand at the very start of the message; each match adds 1.
  for (const std::string& message : RunningStack::sent()) count += message.rfind(start, 0) == 0;
  return count;
}

int CallEventsFixture::stack_port() {
  // The port is read under the stack's lock, and 0 is returned if the lock can't be taken.
  if (sipua::sipua_lock() != 0) return 0;
  const int port = sipua::sipua_get_sip_port();
  sipua::sipua_unlock();
  return port;
}

}  // namespace phone_test
