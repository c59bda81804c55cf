// libFuzzer target: RTP payloads of any content into the H.264 stream state, its writers and printers, and the
// packetizer. The input is cut into payloads by 1-byte lengths.
#include <cstdio>
#include <vector>

#include "engine/media/video/h264/nalparser.h"

namespace {

using namespace nalparser;

void packetize(const std::vector<std::vector<uint8_t>>& units) {
  std::vector<H264NalUnit> nals;
  for (const auto& unit : units) nals.push_back({unit.data(), unit.size()});
  H264Frame frame;
  frame.SetFromFrame(nals.data(), static_cast<int>(nals.size()));
  uint8_t packet[12 + H264Frame::kMaxPayloadSize] = {0x80, 96};
  for (;;) {
    RTPFrame rtp{packet, 12};
    unsigned flags = 0;
    if (frame.GetRTPFrame(rtp, flags) == 0) break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (freopen("/dev/null", "w", stdout) == nullptr) return 1;  // the printers write there
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto h = h264_new();
  std::vector<std::vector<uint8_t>> units;
  size_t offset = 0;
  while (offset < size) {
    size_t length = std::min<size_t>(data[offset], size - offset - 1);
    std::vector<uint8_t> payload(data + offset + 1, data + offset + 1 + length);
    offset += 1 + length;
    read_nal_unit(h.get(), payload.data(), static_cast<int>(payload.size()));
    debug_nal(h.get(), &h->nal);
    std::vector<uint8_t> written(4096);
    write_nal_unit(h.get(), written.data(), static_cast<int>(written.size()));
    units.push_back(std::move(payload));
  }
  packetize(units);
  return 0;
}
