#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "peers/kamailio_config.h"
#include "peers/process.h"
#include "peers/temp_dir.h"

namespace peers {

// A real kamailio on 127.0.0.1 (UDP and TCP on one free port) with a generated configuration, its own temporary
// directory and its own process group, so that several can run at once.
class Kamailio {
  struct Token {
    explicit Token() = default;
  };

 public:
  // Starts it on new ports until it answers OPTIONS and holds them all. Null, with the reason and the end of
  // kamailio's log on stderr, when kamailio is missing or no start of a few got there.
  static std::unique_ptr<Kamailio> start(const KamailioOptions& options = {});

  // Not started yet: start() runs it.
  Kamailio(Token, std::unique_ptr<TempDir> dir, std::filesystem::path program, KamailioOptions options);
  // Stops it and removes its directory, log included.
  ~Kamailio();

  Kamailio(const Kamailio&) = delete;
  Kamailio& operator=(const Kamailio&) = delete;

  uint16_t port() const { return port_; }
  // The TLS port when the options named a certificate, else 0.
  uint16_t tls_port() const { return tls_port_; }
  const std::string& log_path() const { return log_path_; }
  pid_t process_group() const { return process_->pid(); }

  // Stops every kamailio process of this instance within a few seconds.
  void stop();
  // Stops it and starts it again on the same configuration, with fresh presence tables (a server that lost its state):
  // on the same ports, or on new ones (port() tells) when another program took one meanwhile. False when it does not
  // answer again.
  bool restart();

  // Removes a user from the known presentities (KamailioOptions::presentities): its SUBSCRIBEs get 404 from now on.
  // False when kamcmd reported an error.
  bool forget_presentity(const std::string& user) const;

  // Output of `kamcmd <command>` on this instance's control socket (for example "ul.dump"); empty on failure.
  std::string rpc(const std::string& command) const;

 private:
  // Runs it on new ports, a few times at most; false, said on stderr, when no run answered and held them all.
  bool run_on_new_ports();

  std::unique_ptr<TempDir> dir_;
  std::string log_path_;
  std::string control_socket_;
  std::filesystem::path program_;
  KamailioOptions options_;  // with its control socket and presence tables in dir_
  uint16_t port_ = 0;
  uint16_t tls_port_ = 0;
  std::unique_ptr<Process> process_;
};

}  // namespace peers
