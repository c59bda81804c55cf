// Sound files as 8000 Hz mono: libsndfile for the formats, speexdsp for the rate.
#include "engine/media/sound/sound_file_reader.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "engine/media/sound/pulse_stream.h"

namespace media {
namespace {

// Turns a sound file into 8000 Hz mono samples by pulling: read asks read_converted, which calls
// refill for a mono chunk whenever its input runs out and then resamples it, or copies it when the
// rate already fits. Opening runs the same chain once over a short file and keeps the result,
// after which read only copies from memory. Without that copy, the position is spread over the
// file handle, the waiting input, the resampler and two end flags, so rewind has to reset them
// together.
constexpr std::size_t kChunkFrames = 256;
// Below this much audio data a file is read into memory once.
constexpr sf_count_t kMemoryLimitBytes = 0x100000;

}  // namespace

std::unique_ptr<SoundFileReader> SoundFileReader::open(const std::filesystem::path& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) {
    std::printf("Error: %d ->  %s: %d\n", sf_error(nullptr), "sound_file_reader", 1);
    std::printf("sound: cannot read %s: %s\n", path.c_str(), sf_strerror(nullptr));
    return nullptr;
  }
  if (info.channels < 1 || info.samplerate < 1) {
    std::printf("Error: %d ->  %s: %d\n", -1, "sound_file_reader", 2);
    sf_close(file);
    return nullptr;
  }
  // From here the reader owns the handle and its destructor closes it, so the failure return below
  // needs no sf_close, unlike the one above.
  auto reader = std::make_unique<SoundFileReader>(Token{}, file, info);
  if (info.samplerate != static_cast<int>(kStreamRate)) {
    int error = 0;
    reader->resampler_ = speex_resampler_init(1, static_cast<spx_uint32_t>(info.samplerate), kStreamRate,
                                              SPEEX_RESAMPLER_QUALITY_DEFAULT, &error);
    if (!reader->resampler_) {
      std::printf("Error: %d ->  %s: %d\n", error, "sound_file_reader", 3);
      return nullptr;
    }
    speex_resampler_skip_zeros(reader->resampler_);
  }
  reader->load_into_memory();
  return reader;
}

SoundFileReader::SoundFileReader(Token, SNDFILE* file, const SF_INFO& info)
    : file_(file), info_(info), interleaved_(kChunkFrames * static_cast<std::size_t>(info.channels)) {
  // Room for a full chunk is set aside now, so that the push_back calls in refill do not allocate
  // during playback.
  input_.reserve(kChunkFrames * 2);
}

SoundFileReader::~SoundFileReader() {
  if (resampler_) {
    speex_resampler_destroy(resampler_);
  }
  sf_close(file_);
}

void SoundFileReader::load_into_memory() {
  // This measures the source audio at 2 bytes a sample, not the converted result. Five seconds of
  // 44100 Hz stereo are 882000 bytes and get loaded; six seconds are 1058400 and stay on disk.
  if (info_.frames * info_.channels * 2 >= kMemoryLimitBytes) {
    return;
  }
  std::array<int16_t, kChunkFrames> chunk;
  for (std::size_t got; (got = read_converted(chunk.data(), chunk.size())) > 0;) {
    memory_.insert(memory_.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got));
  }
  // A file that fails half-way is played from disk, where the failure shows as an early end.
  if (sf_error(file_) != SF_ERR_NO_ERROR) {
    memory_.clear();
    // memory_loaded_ is still false here, so rewind does its full reset and undoes what the
    // loading attempt consumed.
    rewind();
    return;
  }
  memory_loaded_ = true;
}

std::size_t SoundFileReader::read(int16_t* out, std::size_t frames) {
  if (!memory_loaded_) {
    return read_converted(out, frames);
  }
  // The offset never passes the size, so the subtraction cannot wrap; at the end it gives 0 and
  // nothing is copied.
  const std::size_t count = std::min(frames, memory_.size() - memory_offset_);
  std::copy_n(memory_.begin() + static_cast<std::ptrdiff_t>(memory_offset_), count, out);
  memory_offset_ += count;
  return count;
}

void SoundFileReader::rewind() {
  memory_offset_ = 0;
  if (memory_loaded_) {
    return;
  }
  sf_seek(file_, 0, SEEK_SET);
  if (resampler_) {
    // Clears the filter history, so the end of the last pass does not sound at the start of the
    // next; the leading zeros must then be skipped again.
    speex_resampler_reset_mem(resampler_);
    speex_resampler_skip_zeros(resampler_);
  }
  input_.clear();
  input_start_ = 0;
  file_ended_ = false;
  flushed_ = false;
}

std::size_t SoundFileReader::read_converted(int16_t* out, std::size_t frames) {
  std::size_t produced = 0;
  while (produced < frames) {
    if (input_start_ == input_.size() && !refill()) {
      break;
    }
    auto in_count = static_cast<spx_uint32_t>(input_.size() - input_start_);
    auto out_count = static_cast<spx_uint32_t>(frames - produced);
    if (resampler_) {
      // Both counts go in as what is available and come back as what was used. At 44100 Hz a chunk
      // of 256 samples gives only about 46, so one call may refill several times; input not taken
      // stays for the next pass.
      speex_resampler_process_int(resampler_, 0, input_.data() + input_start_, &in_count, out + produced, &out_count);
    } else {
      in_count = out_count = std::min(in_count, out_count);
      std::copy_n(input_.begin() + static_cast<std::ptrdiff_t>(input_start_), in_count, out + produced);
    }
    input_start_ += in_count;
    produced += out_count;
  }
  return produced;
}

// The next chunk of mono input; at the end of the file once the zeros that push the resampler's delay out.
bool SoundFileReader::refill() {
  input_.clear();
  input_start_ = 0;
  if (!file_ended_) {
    const sf_count_t got = sf_readf_short(file_, interleaved_.data(), static_cast<sf_count_t>(kChunkFrames));
    if (got > 0) {
      const auto channels = static_cast<std::size_t>(info_.channels);
      for (std::size_t frame = 0; frame < static_cast<std::size_t>(got); ++frame) {
        // Summed as int because two channels at 30000 make 60000, too much for 16 bits, while
        // their average fits again.
        int sum = 0;
        for (std::size_t channel = 0; channel < channels; ++channel) {
          sum += interleaved_[frame * channels + channel];
        }
        input_.push_back(static_cast<int16_t>(sum / static_cast<int>(channels)));
      }
      return true;
    }
    // Reached on a read error as well as at the end; the flag stops later calls from reading the
    // file again.
    file_ended_ = true;
  }
  if (resampler_ && !flushed_) {
    // Set so that the flush happens once; otherwise the zeros would be supplied again and again
    // and the file would never end.
    flushed_ = true;
    input_.assign(speex_resampler_get_input_latency(resampler_), 0);
    return !input_.empty();
  }
  return false;
}

}  // namespace media
