// NDNS: the SIP server of a domain by a DNS SRV query for "_sip._udp.<domain>", one record chosen by priority and
// weight. Keeps no state; blocks for the resolver's time-outs, so it runs on the DNS worker thread only.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <vector>

namespace phone {

class NDNS {
 public:
  // Size of the answer buffer, and so the most of an answer that is ever read.
  static constexpr int kAnswerSize = 4096;
  // Size of the target buffer of DnsParseAnswer (names and the result are cut to one less).
  static constexpr int kTargetSize = 512;

  // 1 with "address:port" in `answer` (the target's dotted IPv4 address, else its name), 0 when the answer held no
  // usable record, -1 without a domain, when the query failed or returned nothing, or for a malformed answer. The
  // buffer is cleared first and always ends in a NUL (a longer result is cut).
  static int FindServer(const char* domain, char* answer, std::size_t length);
  // Parses a DNS answer of `len` bytes (at most kAnswerSize are read) for records of that class and type: 1 with the
  // result text in `target` (kTargetSize bytes), 0 for no usable record, -1 for a malformed answer. `domain` is not
  // used.
  static int DnsParseAnswer(int klass, int type, const unsigned char* answer, int len, char* target,
                            const char* domain);
  // The encoded length of the name at `name` with `len` bytes left, or -1 when it reaches or passes them.
  static int SkipName(const unsigned char* name, int len);
};

// The name servers FindServer asks instead of those of resolv.conf; empty (the default) keeps resolv.conf's. A test
// seam: set it before any lookup runs.
void set_dns_servers(std::vector<sockaddr_in> servers);

}  // namespace phone
