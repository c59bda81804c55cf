// The parsing half of NDNS::DnsParseAnswer, without the host look-up of the chosen target (so that it can be
// fuzzed without the network).
#pragma once

#include <string>

namespace phone {

struct SrvRecord {
  int priority = -1;
  int weight = -1;
  int port = -1;
  std::string target;  // dotted labels, at most 511 characters; empty for the root
};

// 1 with the best record of that class and type (lowest priority, then highest weight, the first on a tie), 0 when
// there is none, -1 when the answer is malformed. Reads at most 4096 of the `len` bytes.
int parse_srv_answer(int klass, int type, const unsigned char* answer, int len, SrvRecord& best);

}  // namespace phone
