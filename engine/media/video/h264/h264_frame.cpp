// H.264 RTP packetizer.
#include "engine/media/video/h264/h264_frame.h"

#include <algorithm>
#include <cstring>

namespace nalparser {

namespace {

// Copies an encoded frame's NAL units into one buffer and hands them out as RTP packets, one per
// call. SetFromFrame fills the buffer and the unit table; after that, current_nal_ is the cursor
// shared by the three packet methods. GetRTPFrame sends a unit whole or, when it is too long,
// through EncapsulateFU, which keeps its progress in the fu_ fields across calls. GetRTPFrame does
// not use STAP-A; a caller asks for that through EncapsulateSTAP. The caller must write the RTP
// header before each call, since its size decides where the payload goes.
constexpr int kRtpHeaderSize = 12;
constexpr uint8_t kFuA = 28;
constexpr uint8_t kStapA = 24;
constexpr uint8_t kFuStart = 0x80;
constexpr uint8_t kFuEnd = 0x40;

size_t start_code_length(const uint8_t* bytes, size_t size) {
  if (size >= 4 && bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0 && bytes[3] == 1) return 4;
  if (size >= 3 && bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 1) return 3;
  return 0;
}

}  // namespace

int RTPFrame::GetHeaderSize() const {
  if (length < kRtpHeaderSize) return 0;
  // The low four bits of byte 0 count the CSRCs and 0x10 marks an extension, whose length field
  // counts 32-bit words after its own 4 bytes. Two CSRCs and a one-word extension give 12 + 8 + 4
  // + 4 = 28.
  int size = kRtpHeaderSize + 4 * (packet[0] & 0x0f);
  if ((packet[0] & 0x10) == 0) return size <= length ? size : 0;
  if (size + 4 > length) return 0;
  size += 4 + 4 * ((packet[size + 2] << 8) | packet[size + 3]);
  return size <= length ? size : 0;
}

H264Frame::H264Frame() { frame_.reserve(kInitialFrameCapacity); }

void H264Frame::BeginNewFrame() {
  frame_.clear();
  nals_.clear();
  current_nal_ = 0;
  fu_remaining_ = 0;
  fu_position_ = 0;
}

void H264Frame::SetFromFrame(const H264NalUnit* units, int count) {
  BeginNewFrame();
  for (int i = 0; i < count; ++i) {
    size_t skip = start_code_length(units[i].data, units[i].size);
    // Units with nothing behind the start code are skipped, so every table entry has at least its
    // header byte.
    if (units[i].size <= skip) continue;
    const uint8_t* begin = units[i].data + skip;
    size_t length = units[i].size - skip;
    // The table stores offsets, not pointers, because a later insert may move the buffer.
    nals_.push_back(
        {static_cast<uint32_t>(frame_.size()), static_cast<uint32_t>(length), static_cast<uint8_t>(begin[0] & 0x1f)});
    frame_.insert(frame_.end(), begin, begin + length);
  }
}

bool H264Frame::IsStartCode(const uint8_t* bytes, size_t size) { return start_code_length(bytes, size) != 0; }

bool H264Frame::IsSync() const {
  return std::any_of(nals_.begin(), nals_.end(),
                     [](const nal_entry& nal) { return nal.type == 5 || nal.type == 7 || nal.type == 8; });
}

void H264Frame::finish_packet(RTPFrame& frame, unsigned& flags, bool marker) const {
  if (frame.length >= 8) {
    frame.packet[4] = static_cast<uint8_t>(timestamp_ >> 24);
    frame.packet[5] = static_cast<uint8_t>(timestamp_ >> 16);
    frame.packet[6] = static_cast<uint8_t>(timestamp_ >> 8);
    frame.packet[7] = static_cast<uint8_t>(timestamp_);
  }
  // The marker bit is cleared first, so a header reused from a previous packet does not carry it
  // over.
  frame.packet[1] &= 0x7f;
  if (marker) {
    frame.packet[1] |= 0x80;
    // Added rather than or-ed, so flags must come in without the marker bit; GetRTPFrame sets them
    // afresh on each call.
    flags += kFlagMarker;
  }
}

int H264Frame::GetRTPFrame(RTPFrame& frame, unsigned& flags) {
  flags = IsSync() ? kFlagSync : 0;
  if (current_nal_ >= nals_.size()) return 0;
  // A unit of exactly 1400 bytes still goes out whole; from 1401 on it is fragmented.
  if (nals_[current_nal_].length > max_payload_size_) return EncapsulateFU(frame, flags);
  int header = frame.GetHeaderSize();
  const nal_entry& nal = nals_[current_nal_];
  memcpy(frame.packet + header, unit(current_nal_), nal.length);
  frame.length = header + static_cast<int>(nal.length);
  finish_packet(frame, flags, is_last(current_nal_));
  ++current_nal_;
  return 1;
}

int H264Frame::EncapsulateFU(RTPFrame& frame, unsigned& flags) {
  bool first = fu_remaining_ == 0;
  if (first) {
    const uint8_t* nal = unit(current_nal_);
    fu_indicator_ = static_cast<uint8_t>((nal[0] & 0x60) | kFuA);
    fu_header_ = static_cast<uint8_t>(nal[0] & 0x1f);
    // The unit's header byte is not sent as data, since its bits travel in the two FU bytes. A
    // 3000-byte unit leaves 2999 bytes, sent as 1398, 1398 and 203.
    fu_position_ = nals_[current_nal_].offset + 1;
    fu_remaining_ = nals_[current_nal_].length - 1;
  }
  uint32_t room = max_payload_size_ - 2u;
  bool last = fu_remaining_ + 2 <= max_payload_size_;
  uint32_t size = std::min(fu_remaining_, room);
  int header = frame.GetHeaderSize();
  frame.packet[header] = fu_indicator_;
  frame.packet[header + 1] = static_cast<uint8_t>(fu_header_ | (first ? kFuStart : 0) | (last ? kFuEnd : 0));
  memcpy(frame.packet + header + 2, frame_.data() + fu_position_, size);
  frame.length = header + 2 + static_cast<int>(size);
  // Only the final fragment of the frame's last unit carries the marker.
  finish_packet(frame, flags, last && is_last(current_nal_));
  fu_position_ += size;
  fu_remaining_ -= size;
  if (last) {
    ++current_nal_;
    fu_remaining_ = 0;
  }
  return 1;
}

int H264Frame::EncapsulateSTAP(RTPFrame& frame, unsigned& flags) {
  // Starts at 1 for the STAP-A header byte, and each unit adds 2 length bytes. Units of 10, 20 and
  // 1380 bytes give 13, then 35; the third would make 1417, so two are packed.
  size_t payload = 1;
  size_t end = current_nal_;
  uint8_t nri = 0;
  while (end < nals_.size() && payload + 2 + nals_[end].length <= max_payload_size_) {
    payload += 2 + nals_[end].length;
    // The packet header takes the highest NRI among the units it carries.
    nri = std::max<uint8_t>(nri, unit(end)[0] & 0x60);
    ++end;
  }
  // Nothing has been written yet, so on 0 the packet and the cursor are unchanged and the caller
  // can use GetRTPFrame for this unit.
  if (end == current_nal_) return 0;
  int header = frame.GetHeaderSize();
  uint8_t* out = frame.packet + header;
  *out++ = static_cast<uint8_t>(nri | kStapA);
  for (size_t index = current_nal_; index < end; ++index) {
    uint32_t length = nals_[index].length;
    *out++ = static_cast<uint8_t>(length >> 8);
    *out++ = static_cast<uint8_t>(length);
    memcpy(out, unit(index), length);
    out += length;
  }
  frame.length = header + static_cast<int>(payload);
  finish_packet(frame, flags, end == nals_.size());
  current_nal_ = end;
  return 1;
}

}  // namespace nalparser
