#pragma once

// Reads a sound file (WAV, AIFF and the other formats libsndfile knows) as 8000 Hz 16-bit mono: channels mixed down,
// the rate converted with the speexdsp resampler. Files with less than 1 MiB of audio data are read into memory
// when opened; longer ones are read from disk as they play.
//
// One thread at a time; read() allocates nothing and only copies for files held in memory.

#include <sndfile.h>
#include <speex/speex_resampler.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

namespace media {

class SoundFileReader {
  struct Token {
    explicit Token() = default;
  };

 public:
  // Null when the file cannot be opened or read; the reason is printed to stdout.
  static std::unique_ptr<SoundFileReader> open(const std::filesystem::path& path);
  SoundFileReader(Token, SNDFILE* file, const SF_INFO& info);
  ~SoundFileReader();
  SoundFileReader(const SoundFileReader&) = delete;
  SoundFileReader& operator=(const SoundFileReader&) = delete;

  // Up to `frames` samples into `out`; fewer only at the end (0 once it is reached).
  std::size_t read(int16_t* out, std::size_t frames);
  // Back to the first sample.
  void rewind();
  bool in_memory() const { return memory_loaded_; }

 private:
  std::size_t read_converted(int16_t* out, std::size_t frames);
  bool refill();
  void load_into_memory();

  SNDFILE* file_;
  SF_INFO info_;
  SpeexResamplerState* resampler_ = nullptr;
  // Mono input waiting for the resampler, and the zeros that flush its delay at the end.
  std::vector<int16_t> input_;
  std::size_t input_start_ = 0;
  std::vector<int16_t> interleaved_;
  bool file_ended_ = false;
  bool flushed_ = false;
  // The whole converted audio of a short file.
  bool memory_loaded_ = false;
  std::vector<int16_t> memory_;
  std::size_t memory_offset_ = 0;
};

}  // namespace media
