/*
 * Builds DNS messages in wire form, with every number in network byte order. Each builder returns
 * its own bytes and operator+ joins them, so a caller adds up the header, question and records in
 * the order they are sent. Counts, offsets and lengths are written as given, without a check
 * against the other pieces.
 */
#include "dns_message.h"

namespace phone_test {

namespace {

void put16(Bytes& bytes, int value) {
  bytes.push_back(static_cast<unsigned char>(value >> 8 & 0xff));
  bytes.push_back(static_cast<unsigned char>(value & 0xff));
}

}  // namespace

Bytes encoded_name(const std::string& name) {
  Bytes bytes;
  std::size_t start = 0;
  while (start < name.size()) {
    std::size_t dot = name.find('.', start);
    if (dot == std::string::npos) dot = name.size();
    bytes.push_back(static_cast<unsigned char>(dot - start));
    bytes.insert(bytes.end(), name.begin() + static_cast<long>(start), name.begin() + static_cast<long>(dot));
    // Skips the dot. After the last label this is size + 1, which ends the loop, so "a." encodes
    // like "a".
    start = dot + 1;
  }
  bytes.push_back(0);
  return bytes;
}

Bytes pointer_to(int offset) {
  // The two top bits mark a pointer, leaving 14 for the offset: 12 gives c0 0c, 300 gives c1 2c.
  return {static_cast<unsigned char>(0xc0 | offset >> 8), static_cast<unsigned char>(offset & 0xff)};
}

Bytes header(int questions, int answers) {
  Bytes bytes{0x12, 0x34, 0x81, 0x80};
  put16(bytes, questions);
  put16(bytes, answers);
  put16(bytes, 0);
  put16(bytes, 0);
  return bytes;
}

Bytes question(const Bytes& name) {
  Bytes bytes = name;
  put16(bytes, 33);
  put16(bytes, 1);
  return bytes;
}

Bytes srv_data(int priority, int weight, int port, const Bytes& target) {
  Bytes bytes;
  put16(bytes, priority);
  put16(bytes, weight);
  put16(bytes, port);
  return bytes + target;
}

Bytes record(const Bytes& owner, int type, const Bytes& data, int klass, int data_length) {
  Bytes bytes = owner;
  put16(bytes, type);
  put16(bytes, klass);
  // The TTL, 0x0e10 = 3600 seconds.
  bytes.insert(bytes.end(), {0, 0, 0x0e, 0x10});
  put16(bytes, data_length < 0 ? static_cast<int>(data.size()) : data_length);
  return bytes + data;
}

Bytes operator+(Bytes first, const Bytes& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

}  // namespace phone_test
