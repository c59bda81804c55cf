// CPU time per frame of each audio codec, encoding and decoding, as a fraction of the frame's real time; beside it
// FFmpeg (libavcodec, with libswresample around G.722) doing the same codec work in the same run, and the ratio.
// Usage: codec_bench [frames per measurement, default 20000]
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "engine/media/codec/av_codec.h"
#include "engine/media/codec/ilbc_codec.h"
#include "engine/media/codec/participant_codec.h"
#include "engine/media/codec/resampler.h"

namespace {

using media::AvAudioDecoder;
using media::AvAudioEncoder;

// Odd, so that the median is a measured round: index 2 of the five sorted.
constexpr int kRounds = 5;
// 20 ms at 8000 Hz; the iLBC frame below is 30 ms.
constexpr std::size_t kFrame = 160;
constexpr std::size_t kIlbcFrame = 240;

// Counts only this thread's CPU time, so waiting for a processor does not add to a codec's figure.
double thread_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Microseconds of CPU per call of `step`, the median of kRounds runs of `frames` calls.
double per_frame_us(const std::function<void(std::size_t)>& step, std::size_t frames) {
  std::vector<double> rounds;
  for (int round = 0; round < kRounds; ++round) {
    const double start = thread_seconds();
    for (std::size_t i = 0; i < frames; ++i) {
      // The index restarts at 0 in each round, so all rounds go through the same frames, while the
      // codec keeps its state from one round to the next.
      step(i);
    }
    // For example, 0.1 s for 20000 frames is 5 microseconds per frame.
    rounds.push_back((thread_seconds() - start) * 1e6 / static_cast<double>(frames));
  }
  std::sort(rounds.begin(), rounds.end());
  return rounds[kRounds / 2];
}

// A voiced signal at 8000 Hz: harmonics of a gliding pitch and a little noise.
std::vector<std::int16_t> signal(std::size_t samples) {
  std::vector<std::int16_t> out(samples);
  // A fixed seed gives the same noise, and so the same input, on every run.
  std::srand(1);
  double phase = 0;
  for (std::size_t n = 0; n < samples; ++n) {
    // Adding up the phase keeps the wave continuous while the pitch glides between 110 and 170 Hz.
    phase += 2 * std::numbers::pi * (140 + 30 * std::sin(static_cast<double>(n) / 5000)) / 8000;
    double value = 0;
    // 19 harmonics, each weaker in proportion to its number; the highest reaches 19 * 170 = 3230
    // Hz, below the 4000 Hz limit of this sample rate.
    for (int h = 1; h < 20; ++h) {
      value += std::sin(h * phase) / h;
    }
    // The harmonic sum stays below 2 in size, so the sample stays within about 12100 and the cast
    // cannot overflow.
    out[n] = static_cast<std::int16_t>(6000 * value + (std::rand() % 200) - 100);
  }
  return out;
}

// One payload per frame of a second of `pcm`, cycled through by the decoders.
using Payloads = std::vector<std::vector<std::uint8_t>>;

// One implementation behind a common shape, so both sides are timed through the same kind of call.
// Both functions return how much they wrote, bytes for `encode` and samples for `decode`; `encode`
// may be empty for a codec that only decodes.
struct Side {
  std::function<std::size_t(std::span<const std::int16_t>, std::span<std::uint8_t>)> encode;
  std::function<std::size_t(std::span<const std::uint8_t>, std::span<std::int16_t>)> decode;
};

// A zero means not measured, which print_row shows as dashes on FFmpeg's side.
struct Figures {
  double encode_us = 0;
  double decode_us = 0;
};

// Times encoding, if there is any, and then decoding. `payloads` must not be empty, and `pcm` must
// hold at least one frame when the side encodes, because both are indexed by remainder.
Figures measure(const Side& side, const std::vector<std::int16_t>& pcm, const Payloads& payloads, std::size_t frame,
                std::size_t frames) {
  // Output buffers are allocated once, outside the timed loops, and overwritten by each frame.
  std::vector<std::uint8_t> out(2560);
  std::vector<std::int16_t> samples(4096);
  // 80000 samples in frames of 160 make 500 frames, so step 500 starts again at the first.
  const std::size_t count = pcm.size() / frame;
  Figures figures;
  if (side.encode) {
    figures.encode_us = per_frame_us(
        [&](std::size_t i) { side.encode(std::span(pcm).subspan((i % count) * frame, frame), out); }, frames);
  }
  figures.decode_us = per_frame_us([&](std::size_t i) { side.decode(payloads[i % payloads.size()], samples); }, frames);
  return figures;
}

// Prepares the decoders' input before any timing. Samples left over after the last whole frame are
// dropped.
Payloads encode_all(const Side& side, const std::vector<std::int16_t>& pcm, std::size_t frame) {
  Payloads payloads;
  for (std::size_t start = 0; start + frame <= pcm.size(); start += frame) {
    std::vector<std::uint8_t> payload(2560);
    // Cuts the buffer to the bytes actually written, since the decoder takes the payload's size as
    // its length.
    payload.resize(side.encode(std::span(pcm).subspan(start, frame), payload));
    payloads.push_back(std::move(payload));
  }
  return payloads;
}

// The functions hold a reference to the codec, so it must outlive the Side and any copy of its
// functions.
Side ours(media::ParticipantCodec& codec) {
  return {[&codec](auto frame, auto payload) { return codec.encode(frame, payload); },
          [&codec](auto payload, auto pcm) { return codec.decode(payload, pcm); }};
}

// Takes any pair with matching encode and decode methods, so FfmpegG722 can serve as both. The
// same lifetime rule applies as for `ours`.
template <typename Encoder, typename Decoder>
Side libavcodec(Encoder& encoder, Decoder& decoder) {
  return {[&encoder](auto frame, auto payload) { return encoder.encode(frame, payload); },
          [&decoder](auto payload, auto pcm) { return decoder.decode(payload, pcm); }};
}

void print_row(const char* codec, const char* operation, double ours_us, double theirs_us, double frame_ms) {
  // A 20 ms frame is 20000 microseconds, so 100 microseconds of CPU prints as 0.00500 of real
  // time.
  const double real_us = frame_ms * 1000;
  if (theirs_us > 0) {
    std::printf("%-9s %-7s %9.2f %10.5f %9.2f %10.5f %7.2f\n", codec, operation, ours_us, ours_us / real_us, theirs_us,
                theirs_us / real_us, ours_us / theirs_us);
  } else {
    std::printf("%-9s %-7s %9.2f %10.5f %9s %10s %7s\n", codec, operation, ours_us, ours_us / real_us, "-", "-", "-");
  }
}

void report(const char* codec, const Figures& ours_figures, const Figures& theirs, double frame_ms, bool encodes) {
  if (encodes) {
    print_row(codec, "encode", ours_figures.encode_us, theirs.encode_us, frame_ms);
  }
  print_row(codec, "decode", ours_figures.decode_us, theirs.decode_us, frame_ms);
}

// FFmpeg's G.722 as the engine needs it: 8000 Hz in and out, resampled around the 16000 Hz codec.
struct FfmpegG722 {
  // 320 samples at 16000 Hz are the same 20 ms as 160 at 8000 Hz.
  std::unique_ptr<AvAudioEncoder> encoder = AvAudioEncoder::open(AV_CODEC_ID_ADPCM_G722, {.sample_rate = 16000}, 320);
  std::unique_ptr<AvAudioDecoder> decoder = AvAudioDecoder::open(AV_CODEC_ID_ADPCM_G722, {.sample_rate = 16000});
  std::unique_ptr<media::Resampler> up = media::Resampler::create(8000, 16000, 0.0);
  std::unique_ptr<media::Resampler> down = media::Resampler::create(16000, 8000, 0.8);
  // Scratch space for the 16000 Hz samples, shared by encode and decode, so the two must not run
  // at once. It limits an encoded frame to 2048 samples.
  std::vector<std::int16_t> wide = std::vector<std::int16_t>(4096);

  std::size_t encode(std::span<const std::int16_t> frame, std::span<std::uint8_t> payload) {
    const auto wide_frame = std::span(wide).first(2 * frame.size());
    up->convert(frame, wide_frame);
    return encoder->encode(wide_frame, payload);
  }
  // The decoder's 320 samples become 160 in `pcm`, and the halved count is what the caller gets.
  std::size_t decode(std::span<const std::uint8_t> payload, std::span<std::int16_t> pcm) {
    const std::size_t samples = decoder->decode(payload, wide);
    down->convert(std::span(wide).first(samples), pcm.first(samples / 2));
    return samples / 2;
  }
};

}  // namespace

int main(int argc, char** argv) {
  const std::size_t frames = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 20000;
  media::InitializeMixerCodecs();
  const auto pcm = signal(std::size_t{8000} * 10);

  std::printf("CPU per frame in microseconds, and as a fraction of the frame's real time (%zu frames, median of %d)\n",
              frames, kRounds);
  std::printf("%-9s %-7s %9s %10s %9s %10s %7s\n", "codec", "op", "ours_us", "ours_rt", "ffmpeg_us", "ffmpeg_rt",
              "ratio");

  // The payload type and rtpmap choose the engine's codec, the two codec ids and the settings
  // FFmpeg's. Types 0, 8 and 3 are fixed by the RTP profile and need no name; 97 is dynamic and
  // does.
  struct Pair {
    const char* name;
    int payload_type;
    const char* rtpmap;
    AVCodecID encoder;
    AVCodecID decoder;
    media::AvAudioSettings settings;
  };
  const Pair pairs[] = {
      {"PCMU", 0, "", AV_CODEC_ID_PCM_MULAW, AV_CODEC_ID_PCM_MULAW, {}},
      {"PCMA", 8, "", AV_CODEC_ID_PCM_ALAW, AV_CODEC_ID_PCM_ALAW, {}},
      {"GSM", 3, "", AV_CODEC_ID_GSM, AV_CODEC_ID_GSM, {}},
      {"G.726-32",
       97,
       "G726-32",
       AV_CODEC_ID_ADPCM_G726LE,
       AV_CODEC_ID_ADPCM_G726LE,
       {.bit_rate = 32000, .bits_per_coded_sample = 4}},
  };
  // A codec that does not open ends the whole program with 1, after the rows already printed.
  for (const Pair& pair : pairs) {
    auto codec = media::ParticipantCodec::create(media::audio_format_for(pair.payload_type, pair.rtpmap));
    auto encoder = AvAudioEncoder::open(pair.encoder, pair.settings, static_cast<int>(kFrame));
    auto decoder = AvAudioDecoder::open(pair.decoder, pair.settings);
    if (!codec || !encoder || !decoder) {
      std::fprintf(stderr, "%s: a codec did not open\n", pair.name);
      return 1;
    }
    const Side our_side = ours(*codec);
    const Side their_side = libavcodec(*encoder, *decoder);
    // Our encoder's payloads feed both decoders, so the two decode the same bytes.
    const auto payloads = encode_all(our_side, pcm, kFrame);
    report(pair.name, measure(our_side, pcm, payloads, kFrame, frames),
           measure(their_side, pcm, payloads, kFrame, frames), 20, true);
  }

  auto g722 = media::ParticipantCodec::create(media::audio_format_for(9, ""));
  FfmpegG722 ffmpeg_g722;
  // FfmpegG722 opens its parts in its member initializers and its methods use them unchecked, so
  // all four are tested before the first call.
  if (!g722 || !ffmpeg_g722.encoder || !ffmpeg_g722.decoder || !ffmpeg_g722.up || !ffmpeg_g722.down) {
    std::fprintf(stderr, "G.722: a codec did not open\n");
    return 1;
  }
  const Side our_g722 = ours(*g722);
  const Side their_g722 = libavcodec(ffmpeg_g722, ffmpeg_g722);
  const auto g722_payloads = encode_all(our_g722, pcm, kFrame);
  report("G.722", measure(our_g722, pcm, g722_payloads, kFrame, frames),
         measure(their_g722, pcm, g722_payloads, kFrame, frames), 20, true);

  // iLBC: decoding only, with FFmpeg's own decoder, so there is no second side to compare.
  auto ilbc = media::ParticipantCodec::create(media::audio_format_for(98, "iLBC"));
  if (!ilbc) {
    std::fprintf(stderr, "iLBC: the decoder did not open\n");
    return 1;
  }
  // Decoder input is 100 full-size payloads of random bytes from a fixed seed; with 20000 frames
  // each is decoded 200 times a round.
  Payloads ilbc_payloads;
  std::srand(98);
  for (int i = 0; i < 100; ++i) {
    std::vector<std::uint8_t> payload(media::kIlbcFrameBytes);
    std::generate(payload.begin(), payload.end(), [] { return static_cast<std::uint8_t>(std::rand()); });
    ilbc_payloads.push_back(std::move(payload));
  }
  // The null encoder skips the encode timing and the final false its row; the empty second Figures
  // turns FFmpeg's columns into dashes.
  report("iLBC", measure({nullptr, ours(*ilbc).decode}, pcm, ilbc_payloads, kIlbcFrame, frames), {}, 30, false);
  return 0;
}
