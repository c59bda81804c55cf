// The video steps inside the running mixer, with oRTP sessions on loopback and ffmpeg as the far end.
// Scenarios: a participant set-up opens the process's video codecs for the picture format of that first set-up and a
// later one opens nothing; a call with video writes 1 to the video control pipe, its removal 0; H.264 frames made by
// the process's x264 encoder, written as records to the local-video pipe, reach ffmpeg reading an SDP file as single
// NAL unit packets of payload type 125 (RFC 6184 5.6) and decode to every frame; CIF H.263 frames from the process's
// FFmpeg H.263 encoder go out as RFC 2190 mode A packets of payload type 34 and decode likewise; command 10 gives an
// audio-only call a video session whose packets reach the far end with the frame's timestamp.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "engine/media/media.h"
#include "ffmpeg_clips.h"
#include "peers/find_program.h"
#include "peers/loopback.h"
#include "peers/process.h"
#include "peers/rtp_ports.h"
#include "peers/temp_dir.h"
#include "peers/text_file.h"
#include "support/mixer_fixture.h"

namespace {

using namespace std::chrono_literals;
using namespace media;
using media_test::FarEnd;

constexpr int kH264Payload = 125;
constexpr int kFramesDecoded = 20;
constexpr int kFramesSent = 45;  // ffmpeg holds the last frames back until more come

// A copy in malloc'd memory, as the receiver of a record frees it.
std::uint8_t* malloc_copy(const std::uint8_t* bytes, std::size_t length) {
  auto* copy = static_cast<std::uint8_t*>(std::malloc(length));
  std::memcpy(copy, bytes, length);
  return copy;
}

void write_record(std::uint32_t frame_number, std::uint32_t codec, std::uint32_t flag, const std::uint8_t* bytes,
                  std::size_t length) {
  VideoFrameInfo record{
      kVideoFrameMagic,          frame_number, 0, flag, 352, 288, codec, static_cast<std::uint32_t>(length),
      malloc_copy(bytes, length)};
  for (int attempt = 0; attempt < 1000; ++attempt) {
    if (::write(gPipeVideoLocal[kPipeWrite], &record, sizeof record) == static_cast<ssize_t>(sizeof record)) return;
    std::this_thread::sleep_for(1ms);
  }
  std::free(record.data);
  ADD_FAILURE() << "local-video pipe stays full";
}

// A moving test picture in the three planes of an I420 picture.
void paint(std::uint8_t* const planes[3], const int strides[3], int width, int height, int frame) {
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) planes[0][y * strides[0] + x] = static_cast<std::uint8_t>(x + y + 3 * frame);
  for (int plane = 1; plane < 3; ++plane)
    for (int y = 0; y < height / 2; ++y)
      std::memset(planes[plane] + std::ptrdiff_t{y} * strides[plane], 128 + plane * 20 + frame,
                  static_cast<std::size_t>(width / 2));
}

// Each NAL unit of one x264 frame as one record (its 4-byte length prefix taken off), the marker on the last.
void encode_h264_frame(int frame) {
  H264EncoderState& state = gVideoCodecs.h264_encoder;
  x264_picture_t input;
  x264_picture_alloc(&input, X264_CSP_I420, state.parameters.i_width, state.parameters.i_height);
  paint(input.img.plane, input.img.i_stride, state.parameters.i_width, state.parameters.i_height, frame);
  input.i_pts = frame;
  input.i_type = frame == 0 ? X264_TYPE_IDR : X264_TYPE_AUTO;
  x264_nal_t* nals = nullptr;
  int count = 0;
  x264_picture_t output;
  if (x264_encoder_encode(state.encoder.get(), &nals, &count, &input, &output) > 0) {
    for (int index = 0; index < count; ++index) {
      write_record(static_cast<std::uint32_t>(frame), kVideoCodecH264, index == count - 1 ? 1 : 0,
                   nals[index].p_payload + 4, static_cast<std::size_t>(nals[index].i_payload - 4));
    }
  }
  x264_picture_clean(&input);
}

// One frame of the H.263 encoder as one record, key flag 1 for an intra-coded frame.
void encode_h263_frame(int frame) {
  H263EncoderState& state = gVideoCodecs.h263_encoder;
  AVFrame& picture = *state.picture;
  ASSERT_GE(av_frame_make_writable(&picture), 0);
  paint(picture.data, picture.linesize, picture.width, picture.height, frame);
  picture.pts = frame;
  picture.pict_type = frame == 0 ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
  ASSERT_GE(avcodec_send_frame(state.context.get(), &picture), 0);
  AvPacketPtr packet(av_packet_alloc());
  while (avcodec_receive_packet(state.context.get(), packet.get()) == 0) {
    const bool key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
    write_record(static_cast<std::uint32_t>(frame), kVideoCodecH263, key ? kH263IntraFrame : kH263InterFrame,
                 packet->data, static_cast<std::size_t>(packet->size));
    av_packet_unref(packet.get());
  }
}

class VideoMixer : public testing::Test {
 protected:
  void SetUp() override {
    currentVideoFPS = 15;
    currentVideoFormat = kVideoFormatCIF;
    ASSERT_TRUE(make_video_pipes());
  }
  void TearDown() override {
    mixer_.reset();
    close_video_pipes();
  }

  // A call to `audio` whose video goes to `video_port`, negotiated with `video_payload`.
  static std::unique_ptr<call> video_call(const FarEnd& audio, int video_port, int video_payload) {
    auto record = media_test::make_call(audio, 0);
    record->remote_video_port = video_port;
    record->video_payload = video_payload;
    record->h264_payload = kH264Payload;
    return record;
  }

  // AddParticipant on the far ends' local ports for audio and video. When a session did not open, the call leaves,
  // and the port that another program took meanwhile moves to a free one. The engine's last count.
  int add_with_video(call& record, FarEnd& audio, FarEnd& video) {
    int count = -1;
    const auto opened = [&] {
      return load_shared(record.audio_session) != nullptr && load_shared(record.video_session) != nullptr;
    };
    audio.open_local([&](std::uint16_t audio_port) {
      video.open_local([&](std::uint16_t video_port) {
        count = mixer_->engine.AddParticipant(&record, audio_port, video_port);
        if (opened()) return true;
        mixer_->engine.RemoveParticipant(&record);
        return false;
      });
      return opened();
    });
    return count;
  }

  // ffmpeg reading an SDP file for one video stream on a fresh port pair; returns once it listens.
  int start_ffmpeg(const std::string& media_lines) {
    peers::RtpPorts ports = peers::bind_rtp_ports();
    const int port = ports.port;
    ports = {};
    const auto sdp = dir_.path() / "video.sdp";
    peers::write_text_file(sdp, "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=tvx\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\nm=video " +
                                    std::to_string(port) + " RTP/AVP " + media_lines);
    ffmpeg_ = std::make_unique<peers::Process>(
        std::vector<std::string>{"ffmpeg", "-nostdin", "-hide_banner", "-protocol_whitelist", "file,udp,rtp",
                                 "-analyzeduration", "500000", "-i", sdp.string(), "-frames:v",
                                 std::to_string(kFramesDecoded), "-f", "framemd5", "-y", md5().string()},
        dir_.path() / "ffmpeg.log");
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (peers::bind_loopback(SOCK_DGRAM, static_cast<std::uint16_t>(port)).valid() &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(50ms);
    return port;
  }

  void send_frames(void (*encode)(int)) {
    for (int frame = 0; frame < kFramesSent && ffmpeg_->running(); ++frame) {
      encode(frame);
      std::this_thread::sleep_for(20ms);
    }
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (ffmpeg_->running() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
    ffmpeg_->stop();
  }

  std::filesystem::path md5() const { return dir_.path() / "received.md5"; }
  std::string ffmpeg_log() const { return nalparser_test::read_text(dir_.path() / "ffmpeg.log"); }

  peers::TempDir dir_{"tvx-video-"};
  FarEnd audio_;
  std::unique_ptr<media_test::MixerFixture> mixer_ = std::make_unique<media_test::MixerFixture>();
  std::unique_ptr<peers::Process> ffmpeg_;
};

int read_control_byte() {
  for (int attempt = 0; attempt < 200; ++attempt) {
    std::uint8_t byte;
    if (::read(gPipeVideoLocalControl[kPipeRead], &byte, 1) == 1) return byte;
    std::this_thread::sleep_for(10ms);
  }
  return -1;
}

TEST_F(VideoMixer, FirstSetUpOpensTheCodecsForItsFormatAndVideoIsSignalledOnAndOff) {
  auto first = media_test::make_call(audio_, 0);
  ASSERT_EQ(mixer_->add(*first, audio_), 1);
  ASSERT_TRUE(gVideoCodecs.h263_encoder.initialised);
  ASSERT_TRUE(gVideoCodecs.h264_encoder.initialised);
  EXPECT_TRUE(gVideoCodecs.h263_decoder.initialised);
  EXPECT_TRUE(gVideoCodecs.h264_decoder.initialised);
  const AVCodecContext* h263 = gVideoCodecs.h263_encoder.context.get();
  EXPECT_EQ(h263->width, 352);

  currentVideoFormat = kVideoFormatQCIF;
  FarEnd other_audio;
  FarEnd video;
  auto second = video_call(other_audio, video.rtp.port(), 34);
  ASSERT_EQ(add_with_video(*second, other_audio, video), 2);
  EXPECT_EQ(gVideoCodecs.h263_encoder.context.get(), h263) << "opened once per process";
  EXPECT_EQ(gVideoCodecs.h263_encoder.context->width, 352);
  EXPECT_EQ(second->video_active, 1);
  EXPECT_EQ(read_control_byte(), 1);
  mixer_->engine.RemoveParticipant(second.get());
  EXPECT_EQ(read_control_byte(), 0);
}

TEST_F(VideoMixer, H264FramesFromX264DecodeInFfmpeg) {
  if (!peers::find_program("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  const int port = start_ffmpeg("125\r\na=rtpmap:125 H264/90000\r\na=fmtp:125 packetization-mode=0\r\n");
  auto record = video_call(audio_, port, kH264Payload);
  FarEnd video;
  ASSERT_EQ(add_with_video(*record, audio_, video), 1);
  ASSERT_EQ(record->video_active, 1);
  send_frames(encode_h264_frame);
  EXPECT_EQ(nalparser_test::framemd5_frames(md5()), kFramesDecoded) << ffmpeg_log();
}

TEST_F(VideoMixer, CifH263FramesDecodeInFfmpeg) {
  if (!peers::find_program("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  const int port = start_ffmpeg("34\r\na=rtpmap:34 H263/90000\r\n");
  auto record = video_call(audio_, port, 34);
  FarEnd video;
  ASSERT_EQ(add_with_video(*record, audio_, video), 1);
  ASSERT_EQ(gVideoCodecs.h263_encoder.context->width, 352);
  send_frames(encode_h263_frame);
  EXPECT_EQ(nalparser_test::framemd5_frames(md5()), kFramesDecoded) << ffmpeg_log();
}

TEST_F(VideoMixer, AddVideoGivesAnAudioOnlyCallAVideoSession) {
  FarEnd video;
  auto record = media_test::make_call(audio_, 0);
  ASSERT_EQ(mixer_->add(*record, audio_), 1);
  EXPECT_EQ(record->video_active, 0);
  record->remote_video_port = video.rtp.port();
  record->video_payload = kH264Payload;
  int count = 0;
  video.open_local([&](std::uint16_t port) {
    count = mixer_->engine.AddVideo(record.get(), port);
    return load_shared(record->video_session) != nullptr;
  });
  ASSERT_EQ(count, 1);
  EXPECT_EQ(record->video_active, 1);
  EXPECT_NE(record->video_session, nullptr);
  EXPECT_EQ(read_control_byte(), 1);

  const std::uint8_t nal[] = {0x65, 0x88, 0x80, 0x40};
  write_record(7, kVideoCodecH264, 1, nal, sizeof nal);
  const auto packet = video.rtp.receive_matching(2s, [](const peers::Datagram& datagram) {
    return media_test::parse_rtp(datagram.bytes).payload_type == kH264Payload;
  });
  ASSERT_TRUE(packet);
  const media_test::RtpPacket rtp = media_test::parse_rtp(packet->bytes);
  EXPECT_EQ(rtp.payload, std::vector<std::uint8_t>(nal, nal + sizeof nal));
  EXPECT_TRUE(rtp.marker);
  EXPECT_EQ(rtp.timestamp, 7u * 6000u);
  EXPECT_EQ(mixer_->engine.AddVideo(record.get(), video.local_port), 1) << "a second one opens nothing";
}

}  // namespace
