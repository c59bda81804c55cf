// DNS answers of any shape into the SRV parser: it must read nothing past the bytes it was given.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dns/srv_answer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so that ASan sees any read past the answer.
  std::vector<unsigned char> answer(data, data + size);
  phone::SrvRecord best;
  phone::parse_srv_answer(1, 33, answer.data(), static_cast<int>(answer.size()), best);
  return 0;
}
