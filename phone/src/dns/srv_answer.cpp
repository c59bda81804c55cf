// NDNS: the SRV answer parser; it reads only the bytes received and checks every name, pointer and length against
// them, so a hostile or truncated answer gives -1 instead of a read past the buffer.
#include "dns/srv_answer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "dns/host_addresses.h"
#include "phone/ndns.h"

namespace phone {

namespace {

constexpr int kHeaderSize = 12;
constexpr int kQuestionFixedSize = 4;  // type, class
constexpr int kRecordFixedSize = 10;   // type, class, TTL, data length
constexpr int kSrvFixedSize = 6;       // priority, weight, port
constexpr std::size_t kMaxName = NDNS::kTargetSize - 1;
constexpr unsigned char kPointer = 192;
constexpr unsigned char kLongestLabel = 63;

int be16(const unsigned char* bytes) { return bytes[0] << 8 | bytes[1]; }

void append_label(std::string& name, const unsigned char* label, int length) {
  if (!name.empty() && name.size() < kMaxName) name += '.';
  name.append(reinterpret_cast<const char*>(label), std::min<std::size_t>(length, kMaxName - name.size()));
}

// The labels of a pointer's target, up to a zero byte or another pointer (which ends the name). False when a label
// runs past the message or is of a reserved kind.
bool append_pointed_labels(const unsigned char* message, int len, int offset, std::string& name) {
  while (offset < len) {
    unsigned char length = message[offset];
    if (length == 0 || length >= kPointer) return true;
    if (length > kLongestLabel || offset + 1 + length > len) return false;
    append_label(name, message + offset + 1, length);
    offset += 1 + length;
  }
  return false;
}

// The target name of SRV data from `pos` to `end`, following one compression pointer. False when malformed.
bool decode_target(const unsigned char* message, int len, int pos, int end, std::string& name) {
  while (pos < end) {
    unsigned char length = message[pos];
    if (length == 0) return true;
    if (length >= kPointer) {
      if (pos + 1 >= end) return false;
      int offset = (length & 0x3f) << 8 | message[pos + 1];
      return offset < len && append_pointed_labels(message, len, offset, name);
    }
    if (length > kLongestLabel || pos + 1 + length > end) return false;
    append_label(name, message + pos + 1, length);
    pos += 1 + length;
  }
  return true;
}

bool better_than(const SrvRecord& record, const SrvRecord& best) {
  return best.priority < 0 || record.priority < best.priority ||
         (record.priority == best.priority && record.weight > best.weight);
}

// The dotted IPv4 address of the name, else the name itself.
std::string host_text(const std::string& name) {
  const std::vector<std::string> addresses = ipv4_addresses(name, 1);
  return addresses.empty() ? name : addresses.front();
}

}  // namespace

int NDNS::SkipName(const unsigned char* name, int len) {
  int count = 0;
  while (count < len) {
    unsigned char length = name[count];
    if (length == 0) return count + 1 < len ? count + 1 : -1;
    if (length >= kPointer) return count + 2 < len ? count + 2 : -1;
    count += length + 1;
  }
  return -1;
}

int parse_srv_answer(int klass, int type, const unsigned char* answer, int len, SrvRecord& best) {
  if (answer == nullptr) return -1;
  len = std::min(len, NDNS::kAnswerSize);
  if (len < kHeaderSize) return -1;
  int pos = kHeaderSize;
  for (int question = be16(answer + 4); question > 0; --question) {
    int skipped = NDNS::SkipName(answer + pos, len - pos);
    if (skipped < 0 || pos + skipped + kQuestionFixedSize > len) return -1;
    pos += skipped + kQuestionFixedSize;
  }
  best = SrvRecord{};
  for (int record = be16(answer + 6); record > 0; --record) {
    int skipped = NDNS::SkipName(answer + pos, len - pos);
    if (skipped < 0 || pos + skipped + kRecordFixedSize > len) return -1;
    pos += skipped;
    int data_length = be16(answer + pos + 8);
    int data = pos + kRecordFixedSize;
    if (data + data_length > len) return -1;
    if (be16(answer + pos) == type && be16(answer + pos + 2) == klass) {
      if (data_length < kSrvFixedSize) return -1;
      SrvRecord found{be16(answer + data), be16(answer + data + 2), be16(answer + data + 4), {}};
      if (!decode_target(answer, len, data + kSrvFixedSize, data + data_length, found.target)) return -1;
      if (better_than(found, best)) best = std::move(found);
    }
    pos = data + data_length;
  }
  return best.priority < 0 ? 0 : 1;
}

int NDNS::DnsParseAnswer(int klass, int type, const unsigned char* answer, int len, char* target,
                         const char* /*domain*/) {
  if (target == nullptr) return -1;
  target[0] = '\0';
  SrvRecord best;
  int parsed = parse_srv_answer(klass, type, answer, len, best);
  if (parsed <= 0) return parsed;
  // An empty name is the root: "no service here", as is ".".
  if (best.target.empty() || best.target == ".") return 0;
  std::snprintf(target, kTargetSize, "%s:%d", host_text(best.target).c_str(), best.port);
  return 1;
}

}  // namespace phone
