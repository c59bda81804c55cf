// The recorder's raw files, hold beep and hand-over to the converter.
#include "engine/media/recorder/call_recorder.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <ctime>
#include <string>
#include <vector>

#include "common/unique_fd.h"
#include "engine/media/recorder/detached_process.h"
#include "engine/media/recorder/recording_folders.h"
#include "engine/media/recorder/recording_name.h"

namespace media {
namespace {

// Keeps one recording as two raw files that are created together by the constructor and dropped
// together if either cannot be made. Samples and the hold beep go through one null-checked write,
// so a recorder without files accepts every call and does nothing. At the end the buffered data is
// flushed, a new target name is reserved and a separate process gets all three paths.
constexpr std::size_t kHoldSignalChunk = 500;
constexpr const char* kHoldSignalFile = "Tones/beep.raw";
constexpr const char* kConverterName = "converter";
constexpr const char* kRawPrefix = "Temp";
constexpr const char* kRawSuffix = ".raw";

// A new empty raw file "Temp??????.raw" in `folder`, created exclusively, open for reading and writing.
std::FILE* create_raw_file(const std::string& folder, std::string& path) {
  std::string name_template = folder + "/" + kRawPrefix + "XXXXXX" + kRawSuffix;
  // mkostemps replaces the six X in place, so it needs a writable, zero-terminated copy. The
  // suffix length passed to it, 4 for ".raw", tells it where the X end.
  std::vector<char> name(name_template.begin(), name_template.end());
  name.push_back('\0');
  tvx::UniqueFd fd(mkostemps(name.data(), static_cast<int>(std::char_traits<char>::length(kRawSuffix)), O_CLOEXEC));
  if (!fd.valid()) {
    return nullptr;
  }
  std::FILE* stream = fdopen(fd.get(), "w+");
  if (!stream) {
    unlink(name.data());
    return nullptr;
  }
  fd.release();  // the stream closes it now
  path = name.data();
  return stream;
}

}  // namespace

CCallRecorder::CCallRecorder(int format, const char* directory, std::filesystem::path resources_folder)
    : format_(format == -1 ? 0 : format),
      directory_(directory ? directory : ""),
      resources_folder_(std::move(resources_folder)) {
  InitStreamFiles();
}

CCallRecorder::~CCallRecorder() = default;

void CCallRecorder::InitStreamFiles() {
  const auto folder = recording_work_folder();
  if (!folder) {
    return;
  }
  input_stream_.reset(create_raw_file(folder->string(), input_path_));
  if (input_stream_) {
    output_stream_.reset(create_raw_file(folder->string(), output_path_));
  }
  if (!input_stream_ || !output_stream_) {
    forget_stream_files();
  }
}

// Clears the paths as well as the streams, because ConvertToOutputFormat takes two non-empty paths
// as proof of two open streams. If the input file was made and the output file failed, just the
// input path is set and unlinked.
void CCallRecorder::forget_stream_files() {
  input_stream_.reset();
  output_stream_.reset();
  for (std::string* path : {&input_path_, &output_path_}) {
    if (!path->empty()) {
      unlink(path->c_str());
      path->clear();
    }
  }
}

void CCallRecorder::WriteSample(std::FILE* stream, const void* data, std::size_t length) {
  if (stream && data) {
    std::fwrite(data, 1, length, stream);
  }
}

void CCallRecorder::WriteInputStream(const void* data, std::size_t length) {
  WriteSample(input_stream_.get(), data, length);
}

void CCallRecorder::WriteOutputStream(const void* data, std::size_t length) {
  WriteSample(output_stream_.get(), data, length);
}

void CCallRecorder::AddHoldSignal() {
  if (!input_stream_ || resources_folder_.empty()) {
    return;
  }
  const auto path = resources_folder_ / kHoldSignalFile;
  const Stream beep(std::fopen(path.c_str(), "rb"));
  if (!beep) {
    return;
  }
  char chunk[kHoldSignalChunk];
  // The bytes are copied unchanged, so the beep file must already have the stream's sample format.
  // A file of 1200 bytes goes out as 500, 500 and 200; the next read returns 0 and ends the loop.
  for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, beep.get())) > 0;) {
    WriteInputStream(chunk, got);
  }
}

// Not a plain getter: each call reserves another name, so two calls within one second return
// different paths.
std::string CCallRecorder::GenerateRecFilePath() const {
  return unique_recording_path(directory_, recording_time_stamp(std::time(nullptr)));
}

void CCallRecorder::ConvertToOutputFormat() {
  if (input_path_.empty() || output_path_.empty() || resources_folder_.empty()) {
    return;
  }
  const auto converter = resources_folder_ / kToolsFolder / kConverterName;
  const std::string target = GenerateRecFilePath();
  // The converter gets paths, not streams, so samples still in the stdio buffers at its start
  // could be missing from what it reads.
  std::fflush(input_stream_.get());
  std::fflush(output_stream_.get());
  if (start_detached_process(converter.string(), {kConverterName, input_path_, output_path_, target}) != 0) {
    std::printf("Converter did not start\n");
    std::fflush(stdout);
  }
}

}  // namespace media
