// The RTP packetizer (RFC 6184 single NAL unit, FU-A, STAP-A) and the RTP header size (RFC 3550).
// Scenarios: a 1000-byte unit is one packet with the marker; a 3000-byte unit is three FU-A fragments of 1398, 1398
// and 203 data bytes; units after a fragmented one follow it; STAP-A aggregates while under 1400 bytes; sync flags
// for IDR/SPS/PPS; header sizes with CSRCs and extensions, and for short packets.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "engine/media/video/h264/nalparser.h"

namespace {

using namespace nalparser;

using Bytes = std::vector<uint8_t>;

// Byte i holds i mod 256, so a lost, repeated or swapped byte shows up in a comparison, and the
// filler never has two zeros in a row that could pass for a start code. The size must be at least
// 1, since the first byte is overwritten.
Bytes unit(uint8_t header, size_t size) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i);
  bytes[0] = header;
  return bytes;
}

struct Packet {
  Bytes payload;
  bool marker;
  unsigned flags;
  uint32_t timestamp;
};

// Drains one frame into a list of packets. The position within the frame lives in frame_, so
// repeated calls on it give successive packets until one returns 0.
class Packetizer {
 public:
  std::vector<Packet> packetize(const std::vector<Bytes>& units, bool stap = false) {
    std::vector<H264NalUnit> nals;
    // These entries point into `units`, which must outlive the loop below; temporaries passed by a
    // test last until the call returns.
    for (const Bytes& u : units) nals.push_back({u.data(), u.size()});
    frame_.SetFromFrame(nals.data(), static_cast<int>(nals.size()));
    frame_.SetTimestamp(0x01020304);
    std::vector<Packet> packets;
    for (;;) {
      // Version 2, payload type 96, marker clear. A fresh buffer for each packet keeps one
      // packet's marker from showing up in the next.
      std::array<uint8_t, 12 + H264Frame::kMaxPayloadSize> buffer{0x80, 0x60};
      RTPFrame rtp{buffer.data(), 12};
      unsigned flags = 0;
      int produced = stap ? frame_.EncapsulateSTAP(rtp, flags) : frame_.GetRTPFrame(rtp, flags);
      if (produced == 0) break;
      // On return rtp.length counts the 12 header bytes too. The timestamp is big-endian, and its
      // top byte is widened first so that the shift stays unsigned.
      packets.push_back({Bytes(buffer.begin() + 12, buffer.begin() + rtp.length), (buffer[1] & 0x80) != 0, flags,
                         uint32_t{buffer[4]} << 24 | buffer[5] << 16 | buffer[6] << 8 | buffer[7]});
    }
    return packets;
  }

 private:
  H264Frame frame_;
};

TEST(H264Frame, AUnitThatFitsIsOnePacketWithTheMarker) {
  Packetizer packetizer;
  Bytes nal = unit(0x41, 1000);
  Bytes with_start_code = {0x00, 0x00, 0x00, 0x01};
  with_start_code.insert(with_start_code.end(), nal.begin(), nal.end());
  auto packets = packetizer.packetize({with_start_code});
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0].payload, nal);
  EXPECT_TRUE(packets[0].marker);
  EXPECT_EQ(packets[0].flags, H264Frame::kFlagMarker);
  EXPECT_EQ(packets[0].timestamp, 0x01020304u);
}

TEST(H264Frame, ALongUnitIsCutIntoFuAFragments) {
  Packetizer packetizer;
  Bytes nal = unit(0x65, 3000);
  auto packets = packetizer.packetize({nal, unit(0x41, 50)});
  ASSERT_EQ(packets.size(), 4u);
  // The unit's header byte is not sent as data: 2999 = 1398 + 1398 + 203, and two FU bytes make
  // the full packets 1400.
  const size_t data_sizes[] = {1398, 1398, 203};
  // Type 5 with the start bit (0x80), with neither bit, then with the end bit (0x40).
  const uint8_t fu_headers[] = {0x85, 0x05, 0x45};
  Bytes rebuilt = {0x65};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(packets[i].payload.size(), data_sizes[i] + 2);
    EXPECT_EQ(packets[i].payload[0], 0x7C);  // NRI of the unit, type 28
    EXPECT_EQ(packets[i].payload[1], fu_headers[i]);
    EXPECT_FALSE(packets[i].marker);
    EXPECT_EQ(packets[i].flags, H264Frame::kFlagSync);
    rebuilt.insert(rebuilt.end(), packets[i].payload.begin() + 2, packets[i].payload.end());
  }
  EXPECT_EQ(rebuilt, nal);
  EXPECT_EQ(packets[3].payload, unit(0x41, 50));
  EXPECT_TRUE(packets[3].marker);
  // A type 1 unit alone gets no sync flag; this one has it from the IDR unit earlier in the same
  // frame.
  EXPECT_EQ(packets[3].flags, H264Frame::kFlagSync | H264Frame::kFlagMarker);
}

TEST(H264Frame, TheMarkerEndsTheLastFragmentOfTheLastUnit) {
  Packetizer packetizer;
  auto packets = packetizer.packetize({unit(0x41, 3000)});
  ASSERT_EQ(packets.size(), 3u);
  EXPECT_FALSE(packets[1].marker);
  EXPECT_TRUE(packets[2].marker);
  EXPECT_EQ(packets[2].flags, H264Frame::kFlagMarker);
}

TEST(H264Frame, StapAAggregatesUnitsUnderTheLimit) {
  Packetizer packetizer;
  auto packets = packetizer.packetize({unit(0x67, 20), unit(0x68, 6), unit(0x25, 1300), unit(0x45, 200)}, true);
  // The first three units take 1 + 22 + 8 + 1302 = 1333 bytes; the fourth would add 202 and pass
  // 1400, so it travels alone, still as STAP-A.
  ASSERT_EQ(packets.size(), 2u);
  EXPECT_EQ(packets[0].payload[0], 0x78);  // the highest NRI (3) of the units taken, type 24
  EXPECT_EQ(packets[0].payload.size(), 1u + 2 + 20 + 2 + 6 + 2 + 1300);
  EXPECT_FALSE(packets[0].marker);
  EXPECT_EQ(packets[1].payload[0], 0x58);
  EXPECT_TRUE(packets[1].marker);

  auto h = h264_new();
  read_h264_bitstream(h.get(), packets[0].payload.data(), static_cast<int>(packets[0].payload.size()));
  // Each two-byte size becomes a four-byte start code and the STAP-A header byte is dropped.
  EXPECT_EQ(h->stream_len, 3 * 4 + 20 + 6 + 1300);

  // STAP-A cannot split a unit, so an oversized one yields 0 at once and no packet.
  EXPECT_TRUE(packetizer.packetize({unit(0x41, 1500)}, true).empty());
}

TEST(RTPFrame, HeaderSizeCountsCsrcsAndTheExtension) {
  struct Case {
    Bytes packet;
    int size;
  };
  Bytes two_csrcs(20, 0);
  two_csrcs[0] = 0x82;
  Bytes extension(28, 0);
  extension[0] = 0x91;  // one CSRC and an extension of 2 words
  // Low byte of the extension's length, behind 12 fixed bytes, 4 of CSRC and 2 of profile: 12 + 4
  // + 4 + 2 * 4 = 28. Cut to 20 bytes, the packet is shorter than it declares and gives 0.
  extension[19] = 2;
  Bytes cut_extension(extension.begin(), extension.begin() + 20);
  const Case cases[] = {
      {two_csrcs, 20}, {Bytes(11, 0x80), 0}, {Bytes(12, 0x80), 12}, {extension, 28}, {cut_extension, 0}};
  for (const Case& c : cases) {
    Bytes copy = c.packet;
    RTPFrame frame{copy.data(), static_cast<int>(copy.size())};
    EXPECT_EQ(frame.GetHeaderSize(), c.size) << c.packet.size();
  }
}

TEST(H264Frame, StartCodesAndSyncUnitsAreRecognised) {
  const uint8_t three[] = {0, 0, 1, 0x65};
  const uint8_t four[] = {0, 0, 0, 1};
  const uint8_t none[] = {0, 1, 0, 1};
  EXPECT_TRUE(H264Frame::IsStartCode(three, sizeof three));
  EXPECT_TRUE(H264Frame::IsStartCode(four, sizeof four));
  EXPECT_FALSE(H264Frame::IsStartCode(none, sizeof none));
  EXPECT_FALSE(H264Frame::IsStartCode(four, 2));
}

}  // namespace
