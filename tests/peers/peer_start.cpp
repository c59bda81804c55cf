/*
 * Reports on stderr why a peer did not start, and runs a start function with the program it found.
 * Failures do not reach the caller as exceptions from the start function.
 */
#include "peers/peer_start.h"

#include <exception>
#include <iostream>

#include "peers/find_program.h"
#include "peers/log_tail.h"

namespace peers {

void PeerStart::report(const std::string& message) const {
  std::cerr << "[peers] " << name_ << ": " << message << '\n';
}

void PeerStart::report_with_log(const std::string& message, const std::filesystem::path& log_path) const {
  report(message + "; end of its log:\n" + log_tail(log_path));
}

void PeerStart::run(std::string_view program, std::initializer_list<std::string_view> extra_dirs,
                    const std::function<void(const std::filesystem::path&)>& start) const {
  const auto found = find_program(program, extra_dirs);
  if (!found) {
    report("not installed (scripts/install-deps.sh --test installs it)");
    return;
  }
  // A std::exception ends as a report here, so the public start returns its still empty pointer.
  try {
    start(*found);
  } catch (const std::exception& error) {
    report(std::string("cannot start: ") + error.what());
  }
}

}  // namespace peers
