// The tone-file reader: small files from memory, large ones from the open file.
#include "engine/media/tones/audio_file_reader.h"

#include <algorithm>
#include <bit>
#include <system_error>

namespace media {
namespace {

// Files below this size are read whole.
constexpr std::int64_t kWholeFileLimit = 1 << 20;

// OrderConverter's mode that turns the file's big-endian samples into host order.
constexpr int kBigEndianToHost = std::endian::native == std::endian::little ? 0 : 2;

// Keeps the lookup inside the tones folder: "../x" contains a slash, and an absolute path would
// replace the folder when the two are joined.
bool is_plain_file_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

}  // namespace

std::uint8_t* OrderConverter(std::uint8_t* buffer, std::size_t length, int mode) {
  if (mode == 0 || mode == 1) {
    // Stops before an unpaired last byte, so an odd length leaves that byte as it is.
    for (std::size_t i = 0; i + 1 < length; i += 2) {
      std::swap(buffer[i], buffer[i + 1]);
    }
  }
  return buffer;
}

int CAudioFileReader::InitAFReader(std::string_view name, const std::filesystem::path& tones_folder) {
  // The earlier file goes first, so a failed call leaves a reader that serves 0 rather than the
  // old tone.
  forget_file();
  offset_ = 0;
  size_ = 0;
  path_ = name;
  std::error_code error;
  const auto path = tones_folder / name;
  if (!is_plain_file_name(name) || !std::filesystem::is_regular_file(path, error)) {
    return 0;
  }
  path_ = path.string();
  file_.reset(std::fopen(path_.c_str(), "rb"));
  if (!file_) {
    return 0;
  }
  if (fseeko(file_.get(), 0, SEEK_END) != 0 || (size_ = ftello(file_.get())) < 0 ||
      fseeko(file_.get(), 0, SEEK_SET) != 0) {
    forget_file();
    return 0;
  }
  // An empty file also passes and returns 1; its buffer stays empty, so GetNextFrame falls through
  // to the file, finds its end and returns 0.
  if (size_ < kWholeFileLimit) {
    buffer_.resize(static_cast<std::size_t>(size_));
    if (std::fread(buffer_.data(), 1, buffer_.size(), file_.get()) != buffer_.size()) {
      forget_file();
      return 0;
    }
  }
  return 1;
}

std::size_t CAudioFileReader::GetNextFrame(std::uint8_t* destination, std::size_t length) {
  if (destination == nullptr) {
    return 0;
  }
  const auto frame = static_cast<std::int64_t>(length);
  // With 1000 bytes and frames of 320, the offsets run 0, 320, 640; at 960 only 40 bytes are left,
  // so the next frame comes from 0 again. The offset moves only for buffered files; the others
  // rely on the position of the open file.
  if (offset_ + frame > size_) {
    offset_ = 0;
  }
  if (!buffer_.empty()) {
    if (frame > size_) {
      return 0;  // shorter than one frame: nothing whole to serve
    }
    std::copy_n(buffer_.begin() + offset_, length, destination);
    offset_ += frame;
    // Swapped in the destination, not in the buffer, which must keep the file's order for the next
    // loop.
    OrderConverter(destination, length, kBigEndianToHost);
    return length;
  }
  if (!file_) {
    return 0;
  }
  if (std::fread(destination, 1, length, file_.get()) == length) {
    OrderConverter(destination, length, kBigEndianToHost);
    return length;
  }
  // The end of the file and a read error both give a short read. Only the end is rewound, and that
  // seek also clears the end-of-file mark, so the next call can read again.
  if (std::feof(file_.get())) {
    ResetOffset();
  } else {
    forget_file();
  }
  return 0;
}

void CAudioFileReader::ResetOffset() {
  offset_ = 0;
  if (file_ && fseeko(file_.get(), 0, SEEK_SET) != 0) {
    forget_file();
  }
}

void CAudioFileReader::forget_file() {
  file_.reset();
  buffer_.clear();
  buffer_.shrink_to_fit();
}

}  // namespace media
