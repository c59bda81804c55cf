// A real dnsmasq as an authoritative-only DNS server on 127.0.0.1 and a free port, answering the SRV records it is
// given and nothing else (no upstream, no hosts file). Its own temporary directory and process group.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "peers/process.h"
#include "peers/temp_dir.h"

namespace peers {

struct SrvEntry {
  std::string service;  // the owner name, e.g. "_sip._udp.example.test"
  std::string target;   // empty: the service is not offered (the root target)
  int port;
  int priority;
  int weight;
};

class Dnsmasq {
  struct Token {
    explicit Token() = default;
  };

 public:
  // Null, with the reason on stderr, when dnsmasq is missing or does not answer a query within a few seconds.
  static std::unique_ptr<Dnsmasq> start(const std::vector<SrvEntry>& records);

  Dnsmasq(Token, std::unique_ptr<TempDir> dir, uint16_t port, std::unique_ptr<Process> process);
  ~Dnsmasq();
  Dnsmasq(const Dnsmasq&) = delete;
  Dnsmasq& operator=(const Dnsmasq&) = delete;

  uint16_t port() const { return port_; }

 private:
  std::unique_ptr<TempDir> dir_;
  uint16_t port_;
  std::unique_ptr<Process> process_;
};

}  // namespace peers
