// The stack's trace sink: every libosip2 trace line below level 5 goes to the SIP trace log on the main thread.
//
// Threads: install and remove on the main thread while no other thread traces (before the stack starts, after it
// quits); the sink itself runs on whichever thread traces and only posts. The services must outlive the installation.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

#include "engine/calls/phone_services.h"

namespace engine {

// Longest trace line kept, terminator included; longer ones are cut.
inline constexpr std::size_t kTraceLineSize = 1000;

void install_trace_sink(media::MainThread& main_thread, TraceLog& trace);
void remove_trace_sink();

// The line a format and its arguments give, cut at kTraceLineSize - 1 bytes; "" without a format.
std::string format_trace_line(const char* format, va_list arguments);

}  // namespace engine
