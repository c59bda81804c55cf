// H.264 RTP packetizer: the NAL units of one encoded frame cut into RTP packets of at most 1400 payload bytes by the
// RFC 6184 modes single NAL unit, FU-A and STAP-A.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace nalparser {

// An RTP packet under construction: the caller's buffer, RTP header first (version, CSRCs and extension already
// written), with room for the header and H264Frame::kMaxPayloadSize bytes behind it.
struct RTPFrame {
  uint8_t* packet;
  int length;  // on entry the header's length at least; on return the whole packet's

  // 12 + 4 per CSRC, plus the extension (RFC 3550); 0 when the packet is too short to hold what it announces.
  int GetHeaderSize() const;
};

// One NAL unit as an encoder hands it out, with or without a start code in front. The bytes stay the caller's.
struct H264NalUnit {
  const uint8_t* data;
  size_t size;
};

class H264Frame {
 public:
  static constexpr uint16_t kMaxPayloadSize = 1400;
  static constexpr size_t kInitialFrameCapacity = 131072;
  // Packet flags: the frame can be decoded on its own (IDR, SPS or PPS), and the packet ends the frame.
  static constexpr unsigned kFlagSync = 2;
  static constexpr unsigned kFlagMarker = 1;

  H264Frame();

  void BeginNewFrame();
  // Copies the frame's units (start codes dropped) and starts packetizing at the first one.
  void SetFromFrame(const H264NalUnit* units, int count);
  void SetTimestamp(uint32_t timestamp) { timestamp_ = timestamp; }

  static bool IsStartCode(const uint8_t* bytes, size_t size);
  bool IsSync() const;

  // The next packet of the frame: 1 when one was produced, 0 when the frame is used up.
  int GetRTPFrame(RTPFrame& frame, unsigned& flags);
  // The next FU-A fragment of the current unit; 1.
  int EncapsulateFU(RTPFrame& frame, unsigned& flags);
  // One STAP-A packet from the current unit on; 1, or 0 when the current unit does not fit into one.
  int EncapsulateSTAP(RTPFrame& frame, unsigned& flags);

 private:
  struct nal_entry {
    uint32_t offset;
    uint32_t length;
    uint8_t type;
  };

  const uint8_t* unit(size_t index) const { return frame_.data() + nals_[index].offset; }
  bool is_last(size_t index) const { return index + 1 == nals_.size(); }
  void finish_packet(RTPFrame& frame, unsigned& flags, bool marker) const;

  uint32_t timestamp_ = 0;
  uint16_t max_payload_size_ = kMaxPayloadSize;
  std::vector<uint8_t> frame_;  // the frame's units, back to back
  std::vector<nal_entry> nals_;
  size_t current_nal_ = 0;
  uint32_t fu_remaining_ = 0;  // bytes of the current unit still to send in fragments; 0 when none
  uint32_t fu_position_ = 0;   // offset in frame_ of the next fragment
  uint8_t fu_indicator_ = 0;
  uint8_t fu_header_ = 0;
};

}  // namespace nalparser
