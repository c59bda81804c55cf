// Writes the program's tones into the folder given as the only argument: the dial-key tones, the ring tone, the
// ring-back heard while calling, the tone of a failed call, the raw ring-back and music-on-hold sent to a peer, and the
// beep that marks a hold in a call recording.
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr int kFileRate = 44100;
constexpr int kRawRate = 8000;
constexpr double kKeyToneSeconds = 0.15;
constexpr double kRampSeconds = 0.005;
// The hold beep: 2400 samples, so that the recorder appends it in several chunks.
constexpr double kBeepSeconds = 0.3;
constexpr double kBeepHz = 1400;

using Samples = std::vector<double>;

struct Key {
  char name;
  double low;
  double high;
};

// The dial keys' frequency pairs. The keypad passes its star key as 'a', so A.wav sounds the star's pair; the hash
// key comes as 'h'.
constexpr Key kKeys[] = {{'1', 697, 1209}, {'2', 697, 1336}, {'3', 697, 1477}, {'4', 770, 1209}, {'5', 770, 1336},
                         {'6', 770, 1477}, {'7', 852, 1209}, {'8', 852, 1336}, {'9', 852, 1477}, {'0', 941, 1336},
                         {'H', 941, 1477}, {'A', 941, 1209}, {'B', 770, 1633}, {'C', 852, 1633}, {'D', 941, 1633}};

// Two sines of `seconds`, with short ramps so that the tone starts and ends without a click.
Samples tone_pair(int rate, double seconds, double low, double high, double level) {
  const auto count = static_cast<std::size_t>(seconds * rate);
  const double ramp = std::trunc(kRampSeconds * rate);
  Samples samples(count);
  for (std::size_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double edge = std::min({1.0, static_cast<double>(i) / ramp, static_cast<double>(count - i) / ramp});
    samples[i] =
        level * edge * (std::sin(2 * std::numbers::pi * low * t) + std::sin(2 * std::numbers::pi * high * t)) / 2;
  }
  return samples;
}

void append(Samples& to, const Samples& more) { to.insert(to.end(), more.begin(), more.end()); }

void append_silence(Samples& to, int rate, double seconds) { to.resize(to.size() + std::size_t(seconds * rate)); }

int16_t to_pcm(double sample) { return static_cast<int16_t>(std::lround(std::clamp(sample, -1.0, 1.0) * 32767)); }

bool write_sound_file(const std::string& path, int format, int rate, const Samples& samples) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = format | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) {
    std::fprintf(stderr, "tone_generator: %s: %s\n", path.c_str(), sf_strerror(nullptr));
    return false;
  }
  std::vector<int16_t> pcm;
  for (double sample : samples) {
    pcm.push_back(to_pcm(sample));
  }
  const bool written =
      sf_write_short(file, pcm.data(), static_cast<sf_count_t>(pcm.size())) == static_cast<sf_count_t>(pcm.size());
  sf_close(file);
  return written;
}

enum class ByteOrder { big_endian, host };

// Headerless 16-bit mono at 8000 Hz: big-endian as the mixer sends tone files, host order as the recorder's raw
// streams.
bool write_raw_file(const std::string& path, const Samples& samples, ByteOrder order) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (double sample : samples) {
    const int16_t pcm = to_pcm(sample);
    char bytes[2];
    if (order == ByteOrder::host) {
      std::memcpy(bytes, &pcm, sizeof bytes);
    } else {
      const auto word = static_cast<uint16_t>(pcm);
      bytes[0] = static_cast<char>(word >> 8);
      bytes[1] = static_cast<char>(word & 0xFF);
    }
    out.write(bytes, 2);
  }
  return static_cast<bool>(out);
}

// A warble of two bursts, repeated by the player after its delay.
Samples ring_tone() {
  Samples ring;
  for (int burst = 0; burst < 2; ++burst) {
    for (int step = 0; step < 16; ++step) {
      append(ring, tone_pair(kFileRate, 0.025, step % 2 ? 1250 : 1000, step % 2 ? 1250 : 1000, 0.5));
    }
    append_silence(ring, kFileRate, 0.2);
  }
  return ring;
}

// Ring-back sent to a caller: two seconds of 440 + 480 Hz, four of silence.
Samples ring_back(int rate) {
  Samples ring = tone_pair(rate, 2.0, 440, 480, 0.4);
  append_silence(ring, rate, 4.0);
  return ring;
}

// A slow arpeggio, looped by the mixer while the call is on hold.
Samples music_on_hold() {
  constexpr double kNotes[] = {261.63, 329.63, 392.00, 523.25, 392.00, 329.63};
  Samples music;
  for (int bar = 0; bar < 8; ++bar) {
    for (double note : kNotes) {
      append(music, tone_pair(kRawRate, 0.25, note, note * (bar % 2 ? 1.5 : 2.0), 0.3));
    }
  }
  return music;
}

// The special information tone of a failed call: three rising tones, once.
Samples failure_tone() {
  const struct {
    double hz;
    double seconds;
  } kSegments[] = {{913.8, 0.274}, {1370.6, 0.274}, {1776.7, 0.380}};
  Samples tone;
  for (const auto& segment : kSegments) append(tone, tone_pair(kRawRate, segment.seconds, segment.hz, segment.hz, 0.4));
  return tone;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tone_generator <tones folder>\n");
    return 2;
  }
  const std::string dir = argv[1];
  bool ok = true;
  for (const Key& key : kKeys) {
    const bool wav = key.name >= 'A' && key.name <= 'D';
    const auto path = dir + "/" + key.name + (wav ? ".wav" : ".aiff");
    ok = write_sound_file(path, wav ? SF_FORMAT_WAV : SF_FORMAT_AIFF, kFileRate,
                          tone_pair(kFileRate, kKeyToneSeconds, key.low, key.high, 0.6)) &&
         ok;
  }
  ok = write_sound_file(dir + "/ringTone.aiff", SF_FORMAT_AIFF, kFileRate, ring_tone()) && ok;
  ok = write_sound_file(dir + "/call.wav", SF_FORMAT_WAV, kRawRate, tone_pair(kRawRate, 1.0, 440, 480, 0.4)) && ok;
  ok = write_sound_file(dir + "/sit_disconnected.wav", SF_FORMAT_WAV, kRawRate, failure_tone()) && ok;
  // The mixer reads "ringback.wav" as raw audio like the hold music, whatever its name says.
  ok = write_raw_file(dir + "/ringback.wav", ring_back(kRawRate), ByteOrder::big_endian) && ok;
  ok = write_raw_file(dir + "/MusicOnHold.raw", music_on_hold(), ByteOrder::big_endian) && ok;
  ok = write_raw_file(dir + "/beep.raw", tone_pair(kRawRate, kBeepSeconds, kBeepHz, kBeepHz, 0.4), ByteOrder::host) &&
       ok;
  return ok ? 0 : 1;
}
