// Feeds arbitrary bytes to the STUN parser, as a received datagram, and to the server side's answer to it; what
// parses is encoded again and must parse once more.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "stun_message.h"
#include "stun_server.h"

namespace {

constexpr engine::StunAddress4 kSender{40000, 0x7F000005};
constexpr engine::StunAddress4 kServer{3478, 0x7F000002};
constexpr engine::StunAddress4 kAlternate{3479, 0x7F000003};

void encode_and_parse_again(const engine::StunMessage& message, const engine::StunAtrString& password) {
  char buf[engine::STUN_MAX_MESSAGE_SIZE];
  unsigned int size = engine::stunEncodeMessage(message, buf, sizeof buf, password, false);
  engine::StunMessage again;
  if (size == 0 || !engine::stunParseMessage(buf, size, again, false)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  auto length = static_cast<unsigned int>(size);
  engine::StunMessage message;
  if (engine::stunParseMessage(bytes, length, message, false)) encode_and_parse_again(message, engine::StunAtrString{});

  engine::StunMessage resp;
  engine::StunAddress4 destination{};
  engine::StunAtrString password{};
  bool change_port = false;
  bool change_ip = false;
  if (engine::stunServerProcessMsg(bytes, length, kSender, {}, kServer, kAlternate, {}, &resp, &destination, &password,
                                   &change_port, &change_ip, false))
    encode_and_parse_again(resp, password);
  return 0;
}
