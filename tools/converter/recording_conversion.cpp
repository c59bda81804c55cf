// The conversion: both raw files are streamed in blocks, interleaved and written little-endian.
#include "recording_conversion.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "wav_header.h"

namespace converter {
namespace {

// Each step returns an error text, empty on success, and convert_recording runs the next one only
// while that text is empty. It opens both inputs, creates a temporary file beside the target, has
// write_wav fill and close it, and then renames it. The sample counts taken at opening fix the
// frame count, which sizes the header and bounds the copy loop. After a failure the temporary file
// is deleted.
constexpr std::uint16_t kChannels = 2;
constexpr std::uint32_t kRate = 8000;
constexpr std::size_t kBlockFrames = 4096;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::string failure(const std::string& what, const std::string& path, int error) {
  return what + " " + path + ": " + std::strerror(error);
}

// One raw input: its open file and how many whole samples it holds.
struct RawStream {
  File file;
  std::uint64_t samples = 0;
};

std::string open_raw(const std::string& path, RawStream& stream) {
  stream.file.reset(std::fopen(path.c_str(), "rb"));
  struct stat info {};
  // The fstat runs only on an open file, so errno belongs to whichever call failed.
  if (!stream.file || fstat(fileno(stream.file.get()), &info) != 0) {
    return failure("cannot read", path, errno);
  }
  // The length is taken once, here. If the file shrinks later, read_block fills the gap with
  // zeros, and samples appended later are ignored, so the header stays right.
  stream.samples = static_cast<std::uint64_t>(info.st_size) / sizeof(std::int16_t);
  return {};
}

// Reads up to `count` samples into `samples` and zeroes the rest, so a stream that ends early goes on as silence.
bool read_block(RawStream& stream, std::int16_t* samples, std::size_t count) {
  const std::size_t got = std::fread(samples, sizeof(std::int16_t), count, stream.file.get());
  std::fill(samples + got, samples + count, std::int16_t{0});
  // A short count at the end of the file is normal; only a stream error counts as failure.
  return !std::ferror(stream.file.get());
}

// The temporary file beside the target, with the mode a plain new file of the user would have.
std::string create_temporary(const std::string& target_path, File& out, std::string& temporary_path) {
  std::vector<char> name(target_path.begin(), target_path.end());
  const char suffix[] = ".XXXXXX";
  // sizeof counts the terminating zero too, which mkstemp needs because it edits the name in place
  // as a C string.
  name.insert(name.end(), suffix, suffix + sizeof suffix);
  const int fd = mkstemp(name.data());
  if (fd < 0) {
    return failure("cannot create a file for", target_path, errno);
  }
  // Set as soon as the file exists, since convert_recording deletes the file only if this path is
  // not empty, also when fdopen fails below.
  temporary_path = name.data();
  // umask can only be read by setting it, so it is put back at once. mkstemp creates the file with
  // mode 0600; with a mask of 022 it becomes 0644.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  out.reset(fdopen(fd, "wb"));
  if (!out) {
    // Saved first because close may overwrite errno.
    const int error = errno;
    close(fd);
    return failure("cannot write", temporary_path, error);
  }
  return {};
}

std::string write_samples(RawStream& left, RawStream& right, std::uint64_t frames, std::FILE* out,
                          const std::string& temporary_path) {
  std::vector<std::int16_t> left_block(kBlockFrames);
  std::vector<std::int16_t> right_block(kBlockFrames);
  std::vector<std::uint8_t> bytes(kBlockFrames * kChannels * sizeof(std::int16_t));
  for (std::uint64_t done = 0; done < frames;) {
    // With 10000 left and 9000 right samples the blocks are 4096, 4096 and 1808 frames; in the
    // last one the right channel has 808 samples and 1000 zeros.
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(kBlockFrames, frames - done));
    if (!read_block(left, left_block.data(), count) || !read_block(right, right_block.data(), count)) {
      return failure("cannot read a raw stream for", temporary_path, errno);
    }
    for (std::size_t i = 0; i < count; ++i) {
      put_le16(&bytes[i * 4], static_cast<std::uint16_t>(left_block[i]));
      put_le16(&bytes[i * 4 + 2], static_cast<std::uint16_t>(right_block[i]));
    }
    if (std::fwrite(bytes.data(), 1, count * 4, out) != count * 4) {
      return failure("cannot write", temporary_path, errno);
    }
    done += count;
  }
  return {};
}

// Header and samples, flushed to the disk before the rename makes the file visible.
std::string write_wav(RawStream& left, RawStream& right, File out, const std::string& temporary_path) {
  const std::uint64_t frames = std::max(left.samples, right.samples);
  const auto header = wav_header(frames, kChannels, kRate);
  if (!header) {
    return "the recording is too long for a WAV file: " + temporary_path;
  }
  if (std::fwrite(header->data(), 1, header->size(), out.get()) != header->size()) {
    return failure("cannot write", temporary_path, errno);
  }
  std::string error = write_samples(left, right, frames, out.get(), temporary_path);
  // fflush must come first: fsync writes out only what has already left the stdio buffer.
  if (error.empty() && (std::fflush(out.get()) != 0 || fsync(fileno(out.get())) != 0)) {
    error = failure("cannot write", temporary_path, errno);
  }
  // Closed by hand because FileCloser drops the result of fclose, which can still report a failed
  // write. An earlier error is kept.
  if (std::fclose(out.release()) != 0 && error.empty()) {
    error = failure("cannot write", temporary_path, errno);
  }
  return error;
}

}  // namespace

std::string convert_recording(const std::string& far_end_path, const std::string& microphone_path,
                              const std::string& target_path) {
  RawStream left;
  RawStream right;
  std::string error = open_raw(far_end_path, left);
  if (error.empty()) {
    error = open_raw(microphone_path, right);
  }
  File out;
  std::string temporary_path;
  if (error.empty()) {
    error = create_temporary(target_path, out, temporary_path);
  }
  if (error.empty()) {
    error = write_wav(left, right, std::move(out), temporary_path);
  }
  if (error.empty() && std::rename(temporary_path.c_str(), target_path.c_str()) != 0) {
    error = failure("cannot rename the recording to", target_path, errno);
  }
  if (!error.empty() && !temporary_path.empty()) {
    std::remove(temporary_path.c_str());
  }
  return error;
}

}  // namespace converter
