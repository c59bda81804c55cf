#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "peers/process.h"
#include "peers/temp_dir.h"

namespace peers {

// A real coturn as a plain STUN server (--stun-only) on 127.0.0.1 and 127.0.0.2, on a free port and the port above
// it, so that classic change requests have an alternate address and port. It has a generated configuration, its own
// temporary directory and its own process group.
class Coturn {
  struct Token {
    explicit Token() = default;
  };

 public:
  static constexpr const char* kPrimaryAddress = "127.0.0.1";
  static constexpr const char* kAlternateAddress = "127.0.0.2";

  // Null, with the reason and the end of coturn's log on stderr, when coturn is missing or its four addresses do
  // not all answer a Binding Request within a few seconds.
  static std::unique_ptr<Coturn> start();

  Coturn(Token, std::unique_ptr<TempDir> dir, uint16_t port, std::unique_ptr<Process> process);
  // Stops it and removes its directory, log included.
  ~Coturn();

  Coturn(const Coturn&) = delete;
  Coturn& operator=(const Coturn&) = delete;

  uint16_t port() const { return port_; }
  uint16_t alternate_port() const { return static_cast<uint16_t>(port_ + 1); }

 private:
  std::unique_ptr<TempDir> dir_;
  uint16_t port_;
  std::unique_ptr<Process> process_;
};

}  // namespace peers
