// DNS messages written by hand for the SRV parser's tests: a header, questions and records, in wire form.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace phone_test {

using Bytes = std::vector<unsigned char>;

// "a.b" as the labels 1 'a' 1 'b' 0; "" as the root (a single 0).
Bytes encoded_name(const std::string& name);
// A compression pointer to `offset`.
Bytes pointer_to(int offset);
// The 12-byte header with the counts of questions and answers.
Bytes header(int questions, int answers);
// A question of class IN and type SRV.
Bytes question(const Bytes& name);
// SRV data: priority, weight, port, then the encoded target.
Bytes srv_data(int priority, int weight, int port, const Bytes& target);
// A record with its owner, type, class IN (or another), TTL and data; `data_length` overrides the real length.
Bytes record(const Bytes& owner, int type, const Bytes& data, int klass = 1, int data_length = -1);

Bytes operator+(Bytes first, const Bytes& second);

}  // namespace phone_test
