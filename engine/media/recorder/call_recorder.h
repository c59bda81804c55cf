// CCallRecorder: one call recording. While it exists the mixer appends the far-end mix (the input stream) and the
// microphone frames (the output stream) to two raw temporary files of 16-bit host-order mono at 8000 Hz; when the
// recording stops, ConvertToOutputFormat starts the converter program, which makes one WAV file of them, and returns
// at once.
//
// The media engine owns the recorder. While the mixer thread runs, only that thread uses it; while it does not, only
// the main thread. No lock. The recorder owns its streams and paths; the raw files stay on disk when it is deleted
// (the converter removes them once the WAV file is made).
#pragma once

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace media {

class CCallRecorder {
 public:
  // `format` is the engine's recording format (-1 is taken as 0; WAV is the only one). `directory` is where the
  // WAV file goes (null or empty: the working directory). `resources_folder` is the application's
  // Contents/Resources, which holds Tones (the hold beep) and Tools (the converter); empty when unknown. Creates the
  // two raw files; when that fails the recorder records and converts nothing, silently.
  CCallRecorder(int format, const char* directory, std::filesystem::path resources_folder);
  ~CCallRecorder();
  CCallRecorder(const CCallRecorder&) = delete;
  CCallRecorder& operator=(const CCallRecorder&) = delete;

  // Append `length` bytes of `data` to the input (far-end) or output (microphone) stream, when it is open.
  void WriteInputStream(const void* data, std::size_t length);
  void WriteOutputStream(const void* data, std::size_t length);

  // Appends the hold beep, the application's Tones/beep.raw, to the input stream; nothing when it is missing.
  void AddHoldSignal();

  // Flushes both streams and starts "converter" from the Tools folder with the input path, the output path and a
  // new target path; does not wait for it. Nothing without both raw files or a resources folder. A converter that
  // cannot be started is reported on standard output and the raw files stay.
  void ConvertToOutputFormat();

  // The target WAV path for a recording stopped now (see unique_recording_path).
  std::string GenerateRecFilePath() const;

  int format() const { return format_; }
  // Paths of the raw files, empty when the recorder has none.
  const std::string& input_path() const { return input_path_; }
  const std::string& output_path() const { return output_path_; }

 private:
  struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  using Stream = std::unique_ptr<std::FILE, FileCloser>;

  void InitStreamFiles();
  void forget_stream_files();
  static void WriteSample(std::FILE* stream, const void* data, std::size_t length);

  int format_;
  std::string directory_;
  std::filesystem::path resources_folder_;
  Stream input_stream_;
  Stream output_stream_;
  std::string input_path_;
  std::string output_path_;
};

}  // namespace media
