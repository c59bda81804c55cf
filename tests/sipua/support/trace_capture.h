// Collects the stack's trace lines so tests can look for the texts it must write.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace sipua_test {

struct trace_line {
  int level;
  std::string text;
};

// Installs itself as libosip2's trace sink for its lifetime (one at a time).
class TraceCapture {
 public:
  TraceCapture();
  ~TraceCapture();
  TraceCapture(const TraceCapture&) = delete;
  TraceCapture& operator=(const TraceCapture&) = delete;

  std::vector<trace_line> lines() const;
  // How many lines are exactly this text (line ends included).
  int count(const std::string& text) const;
  // How many lines contain this text.
  int count_containing(const std::string& text) const;
  void clear();

  void add(int level, std::string text);

 private:
  mutable std::mutex mutex_;
  std::vector<trace_line> lines_;
};

}  // namespace sipua_test
