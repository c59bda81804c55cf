// osip_trace_callback: formats each trace line into a bounded buffer and posts it to the trace log.
#include "looper/trace_sink.h"

#include <osipparser2/osip_port.h>

#include <atomic>
#include <cstdio>

namespace engine {
namespace {

struct trace_target {
  media::MainThread* main_thread;
  TraceLog* trace;
};

trace_target gTraceTarget{};
std::atomic<bool> gTraceInstalled = false;

void osip_trace_callback(const char*, int, osip_trace_level_t level, const char* format, va_list arguments) {
  if (format == nullptr || level >= TRACE_LEVEL5 || !gTraceInstalled.load()) return;
  // The pointer is copied into the posted work, so a line still queued when the sink is removed
  // does not read gTraceTarget again.
  TraceLog* trace = gTraceTarget.trace;
  // The line is formatted here, before posting, because the arguments are valid only during this
  // call.
  gTraceTarget.main_thread->post([trace, line = format_trace_line(format, arguments)] { trace->AddString(line); });
}

}  // namespace

std::string format_trace_line(const char* format, va_list arguments) {
  if (format == nullptr) return {};
  char buffer[kTraceLineSize];
  const int written = std::vsnprintf(buffer, sizeof buffer, format, arguments);
  if (written < 0) return {};
  return std::string(buffer);
}

void install_trace_sink(media::MainThread& main_thread, TraceLog& trace) {
  gTraceTarget = {&main_thread, &trace};
  // Set after the target, so a thread that sees the flag also sees both pointers.
  gTraceInstalled = true;
  osip_trace_initialize_func(TRACE_LEVEL5, osip_trace_callback);
}

// The library keeps the callback; the cleared flag makes it return at once.
void remove_trace_sink() { gTraceInstalled = false; }

}  // namespace engine
