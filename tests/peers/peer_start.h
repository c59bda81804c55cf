// What the starts of kamailio, baresip and coturn share: their bounds, finding the program, and saying on stderr why
// a start failed.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

namespace peers {

// How long a peer asked to stop has before it is killed.
inline constexpr std::chrono::seconds kPeerStopGrace{3};
// Another process may take a free port before the peer binds it; the peer then exits and gets other ports.
inline constexpr int kPeerStartAttempts = 3;

// One peer's start, reported on stderr as "[peers] <name>: <message>".
class PeerStart {
 public:
  explicit constexpr PeerStart(std::string_view name) : name_(name) {}

  void report(const std::string& message) const;
  // The message with the end of the peer's log.
  void report_with_log(const std::string& message, const std::filesystem::path& log_path) const;

  // Finds `program` (PATH, then `extra_dirs`) and runs `start` with it: what `start` returns, or null when the
  // program is not installed or `start` threw (said on stderr). The caller owns the peer.
  template <typename Peer>
  std::unique_ptr<Peer> start(std::string_view program, std::initializer_list<std::string_view> extra_dirs,
                              const std::function<std::unique_ptr<Peer>(const std::filesystem::path&)>& start) const {
    std::unique_ptr<Peer> started;
    run(program, extra_dirs, [&](const std::filesystem::path& found) { started = start(found); });
    return started;
  }

 private:
  void run(std::string_view program, std::initializer_list<std::string_view> extra_dirs,
           const std::function<void(const std::filesystem::path&)>& start) const;

  std::string_view name_;
};

}  // namespace peers
