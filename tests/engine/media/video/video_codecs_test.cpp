// Video codec set-up on the real libavcodec and x264.
// Scenarios: the settings read back from each encoder and decoder for QCIF, CIF and 4CIF at 15 frames a second
// (the x264 rate formula, its average kept with a VBV ceiling no lower than it; length-prefixed NAL units, 800-byte
// slices; the H.263 payload size option; the H.263 decoder's truncated flag); a given size wins over the format and a
// width of 640 opens the H.263 encoder at 704x576; a second set-up with another format and rate opens nothing and
// keeps the first; a 0x0 format fails with the encoders' messages and is retried by the next set-up; so is a frame
// rate of 0.
#include <gtest/gtest.h>

#include <string>

#include "engine/media/video/video.h"

extern "C" {
#include <libavutil/opt.h>
}

namespace {

using namespace media;

struct FormatCase {
  int format;
  int width, height;
  int bitrate_kbit;  // (w h f 0.3 0.92 - 20000) / 1000, truncated
};

class VideoCodecSetup : public testing::Test {
 protected:
  void SetUp() override { currentVideoFPS = 15; }
};

TEST_F(VideoCodecSetup, SettingsReadBackForEachFormat) {
  const FormatCase cases[] = {
      {kVideoFormatQCIF, 176, 144, 84}, {kVideoFormatCIF, 352, 288, 399}, {kVideoFormat4CIF, 704, 576, 1658}};
  for (const FormatCase& test : cases) {
    SCOPED_TRACE(test.width);
    VideoCodecs codecs;
    codecs.OpenForParticipant(test.format);
    ASSERT_TRUE(codecs.h264_encoder.initialised);
    x264_param_t read_back;
    x264_encoder_parameters(codecs.h264_encoder.encoder.get(), &read_back);
    EXPECT_EQ(read_back.i_width, test.width);
    EXPECT_EQ(read_back.i_height, test.height);
    EXPECT_EQ(read_back.i_threads, 1);
    EXPECT_EQ(read_back.i_fps_num, 15u);
    EXPECT_EQ(read_back.i_fps_den, 1u);
    EXPECT_EQ(read_back.i_slice_max_size, 800);
    EXPECT_EQ(read_back.i_level_idc, 13);
    EXPECT_EQ(read_back.b_annexb, 0);
    EXPECT_EQ(read_back.b_repeat_headers, 1);
    EXPECT_EQ(read_back.b_cabac, 0);
    EXPECT_EQ(read_back.analyse.b_transform_8x8, 0);
    EXPECT_EQ(read_back.i_bframe, 0);
    EXPECT_EQ(read_back.analyse.i_weighted_pred, X264_WEIGHTP_NONE);
    EXPECT_EQ(read_back.i_cqm_preset, X264_CQM_FLAT);
    EXPECT_EQ(read_back.rc.i_lookahead, 0);
    EXPECT_EQ(read_back.rc.i_rc_method, X264_RC_ABR);
    const x264_param_t& asked = codecs.h264_encoder.parameters;
    EXPECT_EQ(asked.rc.i_bitrate, test.bitrate_kbit);
    EXPECT_FLOAT_EQ(asked.rc.f_vbv_buffer_init, 0.5f);
    // x264 keeps the average asked for: the VBV ceiling is not below it.
    EXPECT_EQ(read_back.rc.i_bitrate, test.bitrate_kbit);
    EXPECT_FLOAT_EQ(read_back.rc.f_rate_tolerance, 0.1f);
    EXPECT_EQ(read_back.rc.i_vbv_max_bitrate, test.bitrate_kbit);
    EXPECT_EQ(read_back.rc.i_vbv_buffer_size, test.bitrate_kbit);
    EXPECT_EQ(codecs.h264_encoder.picture.img.i_csp, X264_CSP_I420);

    ASSERT_TRUE(codecs.h263_encoder.initialised);
    const AVCodecContext& h263 = *codecs.h263_encoder.context;
    EXPECT_EQ(h263.width, test.width);
    EXPECT_EQ(h263.height, test.height);
    EXPECT_EQ(h263.bit_rate, 768000);
    EXPECT_EQ(h263.bit_rate_tolerance, 256000);
    EXPECT_EQ(h263.gop_size, 15);
    EXPECT_EQ(h263.max_b_frames, 0);
    EXPECT_EQ(h263.time_base.num, 1);
    EXPECT_EQ(h263.time_base.den, 15);
    EXPECT_EQ(h263.pix_fmt, AV_PIX_FMT_YUV420P);
    std::int64_t payload_size = 0;
    ASSERT_GE(av_opt_get_int(h263.priv_data, "ps", 0, &payload_size), 0);
    EXPECT_EQ(payload_size, 100);  // group starts often enough to fit the packetizer's window
    EXPECT_EQ(codecs.h263_encoder.output.size(), 1u << 20);
    EXPECT_EQ(codecs.h263_encoder.picture->width, test.width);

    ASSERT_TRUE(codecs.h263_decoder.initialised);
    const AVCodecContext& decoder = *codecs.h263_decoder.context;
    EXPECT_NE(decoder.flags & AV_CODEC_FLAG_TRUNCATED, 0);
    EXPECT_EQ(decoder.bit_rate, std::int64_t{test.width} * test.height * 24 * 15);
    EXPECT_EQ(decoder.width, test.width);
    ASSERT_TRUE(codecs.h264_decoder.initialised);
    EXPECT_STREQ(codecs.h264_decoder.context->codec->name, "h264");
    EXPECT_EQ(codecs.h264_decoder.context->thread_count, 1);
    ASSERT_NE(codecs.h264_decoder.stream, nullptr);
    EXPECT_EQ(codecs.h264_decoder.stream->complete, 0);
    EXPECT_NE(codecs.h264_decoder.parser, nullptr);
  }
}

TEST_F(VideoCodecSetup, GivenSizeWinsAndVgaOpensTheH263EncoderAt4Cif) {
  VideoCodecs codecs;
  codecs.InitializeVideoEncoderContext_h263(kVideoFormatQCIF, 640, 480);
  codecs.InitializeVideoEncoderContext_h264(kVideoFormatQCIF, 640, 480);
  ASSERT_TRUE(codecs.h263_encoder.initialised);
  EXPECT_EQ(codecs.h263_encoder.context->width, 704);
  EXPECT_EQ(codecs.h263_encoder.context->height, 576);
  ASSERT_TRUE(codecs.h264_encoder.initialised);
  x264_param_t read_back;
  x264_encoder_parameters(codecs.h264_encoder.encoder.get(), &read_back);
  EXPECT_EQ(read_back.i_width, 640) << "x264 takes the size as given";
  EXPECT_EQ(read_back.i_height, 480);
}

TEST_F(VideoCodecSetup, SecondSetUpOpensNothingAndKeepsTheFirstFormat) {
  VideoCodecs codecs;
  codecs.OpenForParticipant(kVideoFormatCIF);
  const AVCodecContext* h263 = codecs.h263_encoder.context.get();
  const x264_t* x264 = codecs.h264_encoder.encoder.get();
  const AVCodecContext* decoder = codecs.h264_decoder.context.get();
  currentVideoFPS = 30;
  codecs.OpenForParticipant(kVideoFormatQCIF);
  EXPECT_EQ(codecs.h263_encoder.context.get(), h263);
  EXPECT_EQ(codecs.h264_encoder.encoder.get(), x264);
  EXPECT_EQ(codecs.h264_decoder.context.get(), decoder);
  EXPECT_EQ(codecs.h263_encoder.context->width, 352);
  EXPECT_EQ(codecs.h263_encoder.context->time_base.den, 15);
}

TEST_F(VideoCodecSetup, ZeroSizeFormatFailsAndIsRetriedAtTheNextSetUp) {
  VideoCodecs codecs;
  testing::internal::CaptureStdout();
  codecs.OpenForParticipant(7);
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("H264\tEncoder\tCouldn't init x264 encoder"), std::string::npos) << printed;
  EXPECT_NE(printed.find("error opened h263 encoder"), std::string::npos) << printed;
  EXPECT_FALSE(codecs.h264_encoder.initialised);
  EXPECT_FALSE(codecs.h263_encoder.initialised);
  EXPECT_FALSE(codecs.h264_encoder.encoder);
  EXPECT_FALSE(codecs.h263_encoder.context);

  codecs.OpenForParticipant(kVideoFormatQCIF);
  EXPECT_TRUE(codecs.h264_encoder.initialised);
  EXPECT_TRUE(codecs.h263_encoder.initialised);
  EXPECT_EQ(codecs.h263_encoder.context->width, 176);
}

TEST_F(VideoCodecSetup, FrameRateOfZeroLeavesTheEncodersClosed) {
  currentVideoFPS = 0;
  VideoCodecs codecs;
  testing::internal::CaptureStdout();
  codecs.OpenForParticipant(kVideoFormatCIF);
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(codecs.h263_encoder.initialised);
  EXPECT_FALSE(codecs.h264_encoder.initialised);
  currentVideoFPS = 15;
  codecs.OpenForParticipant(kVideoFormatCIF);
  EXPECT_TRUE(codecs.h263_encoder.initialised);
  EXPECT_TRUE(codecs.h264_encoder.initialised);
}

}  // namespace
