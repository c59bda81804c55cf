// Feeds arbitrary bytes to the stack's hand-over of received messages, as if they came from 127.0.0.1:5060.
#include <osipparser2/osip_port.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/sipua_internal.h"

namespace {

constexpr int kNoSocket = -1;
constexpr int kSenderPort = 5060;
// Unanswered requests keep their transactions; a fresh stack now and then keeps the fuzzer fast and also runs the
// teardown over whatever the inputs left behind.
constexpr unsigned kInputsPerStack = 2000;

void start_stack() {
  if (sipua::sipua_init() != sipua::SIPUA_OK) std::abort();
}

void restart_stack_now_and_then() {
  static unsigned inputs = 0;
  if (++inputs % kInputsPerStack != 0) return;
  sipua::sipua_quit();
  start_stack();
}

// Formats every trace line, so that a wrong format argument shows under the sanitizers, and prints none.
void format_and_drop(const char* /*file*/, int /*line*/, osip_trace_level_t /*level*/, const char* format,
                     va_list arguments) {
  char text[8192];
  std::vsnprintf(text, sizeof text, format, arguments);
}

// One worker step without waiting: the wake-up byte makes the read loop return at once.
void run_one_worker_step() {
  sipua::__sipua_wakeup();
  sipua::sipua_execute();
}

// Events nobody consumes would pile up across inputs.
void drop_events() {
  while (sipua::sipua_event* event = sipua::sipua_event_wait(0, 0)) sipua::sipua_event_free(event);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  osip_trace_initialize_func(TRACE_LEVEL6, format_and_drop);
  start_stack();
  std::atexit(sipua::sipua_quit);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The parser writes into the text and reads up to a terminating NUL.
  std::vector<char> text(data, data + size);
  text.push_back('\0');
  sipua::_sipua_handle_incoming_message(text.data(), size, kNoSocket, "127.0.0.1", kSenderPort);
  run_one_worker_step();
  drop_events();
  restart_stack_now_and_then();
  return 0;
}
