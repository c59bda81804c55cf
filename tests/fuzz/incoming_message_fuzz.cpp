// Feeds arbitrary bytes to the stack's hand-over of received messages, as if they came from 127.0.0.1:5060, after
// starting own requests (a call, a registration, a MESSAGE) that answers in the input can meet; the SDP of every
// event is read back through the stack's SDP accessors, and every input ends with nothing left allocated.
#include <osipparser2/osip_port.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "call/sdp_accessors.h"
#include "core/sipua_internal.h"
#include "own_requests.h"

namespace {

constexpr int kNoSocket = -1;
constexpr int kSenderPort = 5060;
// A fresh stack now and then also runs the teardown over what the inputs left in the transaction layer.
constexpr unsigned kInputsPerStack = 2000;

void start_stack() {
  if (sipua::sipua_init() != sipua::SIPUA_OK) std::abort();
  fuzz::open_transport_without_worker();
}

void restart_stack_now_and_then(unsigned input) {
  if (input % kInputsPerStack != 0) return;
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

void read_sdp(sdp_message_t* sdp) {
  if (sdp == nullptr) return;
  sipua::sipua_get_audio_media(sdp);
  sipua::sipua_get_video_media(sdp);
  sipua::sipua_get_audio_connection(sdp);
  sipua::sipua_get_video_connection(sdp);
  sdp_message_free(sdp);
}

void read_sdp_of(const sipua::sipua_event* event) {
  for (osip_message_t* message : {event->request, event->response, event->ack})
    if (message != nullptr) read_sdp(sipua::sipua_get_sdp_info(message));
  if (event->did <= 0 || sipua::sipua_lock() != 0) return;
  read_sdp(sipua::sipua_get_remote_sdp(event->did));
  read_sdp(sipua::sipua_get_local_sdp(event->did));
  sipua::sipua_unlock();
}

// Events nobody consumes would pile up across inputs.
void drop_events() {
  while (sipua::sipua_event* event = sipua::sipua_event_wait(0, 0)) {
    read_sdp_of(event);
    sipua::sipua_event_free(event);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  osip_trace_initialize_func(TRACE_LEVEL6, format_and_drop);
  start_stack();
  std::atexit(sipua::sipua_quit);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static unsigned input = 0;
  ++input;
  fuzz::start_own_requests(size % 2 == 1);
  run_one_worker_step();  // the own requests leave before their answers arrive
  fuzz::ring_own_call();
  run_one_worker_step();
  // The parser writes into the text and reads up to a terminating NUL.
  std::string text(reinterpret_cast<const char*>(data), size);
  sipua::_sipua_handle_incoming_message(text.data(), text.size(), kNoSocket, "127.0.0.1", kSenderPort);
  run_one_worker_step();
  drop_events();
  fuzz::release_everything();
  restart_stack_now_and_then(input);
  return 0;
}
