// Serves a tone file (raw 16-bit big-endian mono PCM at 8000 Hz, no header) frame by frame in host byte order,
// looping: the audio a call is sent in place of the microphone while it is sendonly (ring-back, music on hold).
//
// Mixer thread only, no lock. The participant that made the reader owns it; the reader owns its open file and buffer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace media {

class CAudioFileReader {
 public:
  CAudioFileReader() = default;
  CAudioFileReader(const CAudioFileReader&) = delete;
  CAudioFileReader& operator=(const CAudioFileReader&) = delete;

  // Opens the file `name` of `tones_folder` (a plain file name: no folder part) and, when it is below 1 MiB, reads
  // it whole; larger files are read frame by frame. Returns 1 when ready, 0 when the file is missing, cannot be
  // opened or sized, or cannot be read whole.
  int InitAFReader(std::string_view name, const std::filesystem::path& tones_folder);

  // Copies the next `length` bytes of the file into `destination` in host byte order and returns `length`; returns
  // 0 for a null destination or a reader that has nothing to serve. When less than `length` is left, the file starts
  // again from its beginning: a buffered file skips the short tail at once; a file read frame by frame yields one 0
  // at its end and starts again with the next call. A read error leaves the reader serving 0 from then on.
  std::size_t GetNextFrame(std::uint8_t* destination, std::size_t length);

  // Back to the file's beginning; when the file cannot be rewound the reader serves 0 from then on.
  void ResetOffset();

  const std::string& path() const { return path_; }

 private:
  struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };

  void forget_file();

  std::unique_ptr<std::FILE, FileCloser> file_;
  std::int64_t offset_ = 0;           // read position in the buffer, in bytes
  std::int64_t size_ = 0;             // the file's size in bytes
  std::vector<std::uint8_t> buffer_;  // the whole file when it is below 1 MiB, else empty
  std::string path_;
};

// Swaps the two bytes of each of the `length / 2` samples of `buffer` when `mode` is 0 or 1, and leaves it alone for
// any other mode; returns `buffer`.
std::uint8_t* OrderConverter(std::uint8_t* buffer, std::size_t length, int mode);

}  // namespace media
