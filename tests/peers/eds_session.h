// Evolution Data Server for one test program: a private session bus, a temporary HOME with its XDG folders and
// keyfile settings, the source registry and the address-book factory, each stopped by its PID. While the session
// lives this process's environment names them; the default book is "system-address-book".
//
// Main thread; one session per process (libebook keeps its bus connection for the life of the process).
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "peers/process.h"
#include "peers/temp_dir.h"

namespace platform_test {
class PrivateBus;
}

namespace peers {

class EdsSession {
 public:
  enum class Services { kAll, kBusOnly };
  // Throws std::runtime_error when the bus or a service is not up within a few seconds.
  explicit EdsSession(Services services = Services::kAll);
  ~EdsSession();
  EdsSession(const EdsSession&) = delete;
  EdsSession& operator=(const EdsSession&) = delete;

  // Kills the factory (its clients see the backend die) and starts a new one.
  void StopFactory();
  void StartFactory();

  // Runs the other program (tests/peers/eds_peer.py) with the arguments; its output, trailing line end dropped.
  // Throws std::runtime_error when it fails.
  std::string Peer(const std::vector<std::string>& arguments) const;
  // The book as addressbook-export writes it (vCards); empty for a book without contacts.
  std::string Export() const;

  const std::filesystem::path& folder() const { return folder_.path(); }

 private:
  TempDir folder_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_environment_;
  std::unique_ptr<platform_test::PrivateBus> bus_;
  std::unique_ptr<Process> registry_;
  std::unique_ptr<Process> factory_;
  int factory_starts_ = 0;
};

}  // namespace peers
