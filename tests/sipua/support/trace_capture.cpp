// The trace sink of the tests.
#include "support/trace_capture.h"

#include <osipparser2/osip_port.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace sipua_test {

namespace {

// Keeps libosip2's trace lines in memory for the tests to search. The library's trace callback
// carries no context argument, so sink() finds the current capture through this pointer, which the
// constructor sets and the destructor clears. A mutex guards the lines, as the stack's threads may
// add some while a test reads.
std::atomic<TraceCapture*> active{nullptr};

void sink(const char*, int, osip_trace_level_t level, const char* format, va_list arguments) {
  TraceCapture* capture = active.load();
  if (capture == nullptr) return;
  // Longer lines are cut to 8191 characters plus the terminator.
  char text[8192];
  vsnprintf(text, sizeof text, format, arguments);
  capture->add(level, text);
}

}  // namespace

TraceCapture::TraceCapture() {
  active = this;
  osip_trace_initialize_func(TRACE_LEVEL6, sink);
}

// The sink stays installed in libosip2 and drops lines while no capture is active.
TraceCapture::~TraceCapture() { active = nullptr; }

void TraceCapture::add(int level, std::string text) {
  std::lock_guard lock(mutex_);
  lines_.push_back({level, std::move(text)});
}

// Returns a copy, so the caller can walk it without the lock.
std::vector<trace_line> TraceCapture::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

int TraceCapture::count(const std::string& text) const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(
      std::count_if(lines_.begin(), lines_.end(), [&](const trace_line& line) { return line.text == text; }));
}

int TraceCapture::count_containing(const std::string& text) const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(std::count_if(
      lines_.begin(), lines_.end(), [&](const trace_line& line) { return line.text.find(text) != std::string::npos; }));
}

void TraceCapture::clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
}

}  // namespace sipua_test
