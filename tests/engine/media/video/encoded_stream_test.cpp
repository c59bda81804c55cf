// Our video encoders, opened as a call's video set-up opens them, on ffmpeg's moving test pictures (CIF, 15 frames a
// second).
// - H.263 through the mode A packetizer: every packet's data starts at a picture or group-of-blocks start code
//   (RFC 2190 5.1), with frames cut into several packets and none dropped.
// - x264: the rate measured over the stream is within 20 % of the average rate asked.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "capturing_sender.h"
#include "engine/media/video/video.h"
#include "ffmpeg_clips.h"
#include "peers/temp_dir.h"

namespace {

using namespace media;

// Both tests open their encoders with kVideoFormatCIF and a size of 0 by 0, so these two values
// have to stay the CIF size; the plane copies rely on it.
constexpr int kWidth = 352;
constexpr int kHeight = 288;
constexpr int kFrameRate = 15;
constexpr int kFrames = 90;
// I420 holds a full luma plane and two chroma planes of a quarter its size: 352 * 288 * 3 / 2 =
// 152064 bytes.
constexpr std::size_t kFrameBytes = std::size_t{kWidth} * kHeight * 3 / 2;

// `kFrames` I420 pictures of an ffmpeg test source (with its own options after the size and rate), one after the
// other.
std::vector<std::uint8_t> source_frames(const std::string& source, const std::string& options = "") {
  peers::TempDir dir("video-source");
  const auto output = dir.path() / "frames.yuv";
  const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
  const bool ended = nalparser_test::run_to_end(
      {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
       source + "=size=" + size + ":rate=" + std::to_string(kFrameRate) + options, "-frames:v", std::to_string(kFrames),
       "-pix_fmt", "yuv420p", "-f", "rawvideo", output.string()},
      dir.path() / "ffmpeg.log");
  std::vector<std::uint8_t> frames = nalparser_test::read_file(output);
  // The length is checked as well as the exit: 90 pictures of 152064 bytes make 13685760.
  if (!ended || frames.size() != kFrameBytes * kFrames)
    ADD_FAILURE() << nalparser_test::read_text(dir.path() / "ffmpeg.log");
  return frames;
}

// Copies one I420 picture into planes with their own strides.
void fill_planes(const std::uint8_t* picture, std::uint8_t* const planes[3], const int strides[3]) {
  const int widths[3] = {kWidth, kWidth / 2, kWidth / 2};
  const int heights[3] = {kHeight, kHeight / 2, kHeight / 2};
  for (int plane = 0; plane < 3; ++plane) {
    for (int y = 0; y < heights[plane]; ++y) {
      // The source is packed, so it advances by the row width, while each destination row starts
      // at a multiple of the stride, which may be wider than the row.
      std::memcpy(planes[plane] + std::ptrdiff_t{y} * strides[plane], picture, static_cast<std::size_t>(widths[plane]));
      picture += widths[plane];
    }
  }
}

class EncodedStream : public testing::Test {
 protected:
  void SetUp() override {
    // The encoders take their frame rate from this global when they are opened, so it is set
    // before any set-up call.
    currentVideoFPS = kFrameRate;
    // Each test gets a new set, because a second set-up on the same object keeps the first
    // encoder.
    codecs = std::make_unique<VideoCodecs>();
  }
  std::unique_ptr<VideoCodecs> codecs;
};

// Picture and group start codes both begin with 16 zero bits and a one, so 00 00 80 passes and 00
// 00 7F does not. The length test comes first, so a short payload returns false before a byte is
// read.
bool starts_at_start_code(const std::vector<std::uint8_t>& payload) {
  const std::uint8_t* data = payload.data() + kRfc2190HeaderBytes;
  return payload.size() >= kRfc2190HeaderBytes + 3 && data[0] == 0 && data[1] == 0 && (data[2] & 0x80) != 0;
}

TEST_F(EncodedStream, H263PacketsAllStartAtPictureOrGroupStarts) {
  const std::vector<std::uint8_t> frames = source_frames("gradients", ":speed=0.05");
  ASSERT_FALSE(frames.empty());
  codecs->InitializeVideoEncoderContext_h263(kVideoFormatCIF, 0, 0);
  ASSERT_TRUE(codecs->h263_encoder.initialised);
  AVCodecContext* encoder = codecs->h263_encoder.context.get();
  AVFrame& picture = *codecs->h263_encoder.picture;

  video_test::CapturingSender sender;
  auto slot = std::make_unique<VideoSlot>();
  slot->session = &sender;
  slot->video_payload = 34;
  int encoded_frames = 0;
  int split_frames = 0;
  testing::internal::CaptureStderr();
  for (int frame = 0; frame < kFrames; ++frame) {
    // The encoder may still hold a reference to the last picture's buffers; this gives the frame
    // its own copy before it is overwritten.
    ASSERT_GE(av_frame_make_writable(&picture), 0);
    fill_planes(frames.data() + kFrameBytes * static_cast<std::size_t>(frame), picture.data, picture.linesize);
    picture.pts = frame;
    ASSERT_GE(avcodec_send_frame(encoder, &picture), 0);
    AvPacketPtr packet(av_packet_alloc());
    while (avcodec_receive_packet(encoder, packet.get()) == 0) {
      const bool key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
      // The info points into the packet's own data, so the packet is unreferenced only after
      // EncodeH263_4 returns.
      VideoFrameInfo info{kVideoFrameMagic,
                          static_cast<std::uint32_t>(frame),
                          0,
                          key ? kH263IntraFrame : kH263InterFrame,
                          kWidth,
                          kHeight,
                          kVideoCodecH263,
                          static_cast<std::uint32_t>(packet->size),
                          packet->data};
      const std::size_t before = sender.packets.size();
      EncodeH263_4(slot.get(), &info);
      ++encoded_frames;
      split_frames += sender.packets.size() - before > 1 ? 1 : 0;
      av_packet_unref(packet.get());
    }
  }
  const std::string trace = testing::internal::GetCapturedStderr();
  // The encoder is never flushed, so this also shows that no picture is still held back inside it.
  EXPECT_EQ(encoded_frames, kFrames);
  EXPECT_GT(split_frames, kFrames / 2) << "frames this size need several packets";
  int inside_groups = 0;
  for (const auto& packet : sender.packets) inside_groups += starts_at_start_code(packet.payload) ? 0 : 1;
  EXPECT_EQ(inside_groups, 0) << "of " << sender.packets.size() << " packets";
  // Start codes are checked only on packets that were sent; data left out shows up in the trace
  // alone.
  EXPECT_EQ(trace.find("dropped"), std::string::npos) << trace;
}

TEST_F(EncodedStream, X264RateIsWithinAFifthOfTheRateAsked) {
  const std::vector<std::uint8_t> frames = source_frames("testsrc2");
  ASSERT_FALSE(frames.empty());
  codecs->InitializeVideoEncoderContext_h264(kVideoFormatCIF, 0, 0);
  ASSERT_TRUE(codecs->h264_encoder.initialised);
  H264EncoderState& state = codecs->h264_encoder;
  std::size_t bytes = 0;
  for (int frame = 0; frame < kFrames; ++frame) {
    x264_picture_t input;
    ASSERT_EQ(x264_picture_alloc(&input, X264_CSP_I420, kWidth, kHeight), 0);
    fill_planes(frames.data() + kFrameBytes * static_cast<std::size_t>(frame), input.img.plane, input.img.i_stride);
    input.i_pts = frame;
    x264_nal_t* nals = nullptr;
    int count = 0;
    x264_picture_t output;
    // Returns the bytes of all NAL units put out, 0 when no frame came out and a negative value on
    // error.
    const int size = x264_encoder_encode(state.encoder.get(), &nals, &count, &input, &output);
    // Freed before the assertion, so a failed encode does not leak the picture.
    x264_picture_clean(&input);
    ASSERT_GE(size, 0);
    bytes += static_cast<std::size_t>(size);
  }
  const double seconds = static_cast<double>(kFrames) / kFrameRate;
  // 90 frames at 15 a second last 6 s, so 299250 bytes would measure 399 kbit/s.
  const double measured_kbit = static_cast<double>(bytes) * 8 / seconds / 1000;
  const double asked_kbit = state.parameters.rc.i_bitrate;
  // CIF at 15 frames a second asks for 399 kbit/s, which allows about 319 to 479.
  EXPECT_NEAR(measured_kbit, asked_kbit, asked_kbit * 0.2) << "kbit/s measured against asked";
  std::printf("x264 CIF: %.0f kbit/s measured, %.0f asked\n", measured_kbit, asked_kbit);
}

}  // namespace
