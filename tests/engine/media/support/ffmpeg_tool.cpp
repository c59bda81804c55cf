// ffmpeg as a child process in a temporary directory.
#include "support/ffmpeg_tool.h"

#include <bit>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "peers/process.h"
#include "peers/temp_dir.h"

namespace media_test {
namespace {

// Measured from just after the process object is made; a run that passes it ends in an exception
// carrying the log.
constexpr auto kFfmpegLimit = std::chrono::seconds(30);
constexpr auto kPoll = std::chrono::milliseconds(10);

// The conversions below copy samples with memcpy and swap no bytes, which matches the s16le format
// only on a little-endian host.
static_assert(std::endian::native == std::endian::little, "the raw sample options name little-endian samples");

// The stream is closed when the function returns, so the bytes are flushed before ffmpeg is
// started on the file.
void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as empty rather than throwing. run_ffmpeg() relies on this
// when ffmpeg made no output file.
std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string read_text(const std::filesystem::path& path) {
  const auto bytes = read_file(path);
  return {bytes.begin(), bytes.end()};
}

}  // namespace

std::vector<std::uint8_t> run_ffmpeg(const std::vector<std::uint8_t>& input,
                                     const std::vector<std::string>& input_options,
                                     const std::vector<std::string>& output_options) {
  // Declared before the process object, so it is destroyed after it, also when an exception leaves
  // the function.
  peers::TempDir dir("tvx-ffmpeg-");
  const auto input_path = dir.path() / "input";
  const auto output_path = dir.path() / "output";
  const auto log_path = dir.path() / "ffmpeg.log";
  write_file(input_path, input);
  // -nostdin keeps ffmpeg from reading the terminal of the test run, and -y keeps it from asking
  // before it overwrites a file.
  std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
  // ffmpeg applies options to the next file named on the command line, so the input options must
  // stand before -i and the output options between the input and the output path.
  argv.insert(argv.end(), input_options.begin(), input_options.end());
  argv.insert(argv.end(), {"-i", input_path.string()});
  argv.insert(argv.end(), output_options.begin(), output_options.end());
  argv.push_back(output_path.string());

  peers::Process ffmpeg(argv, log_path);
  const auto deadline = std::chrono::steady_clock::now() + kFfmpegLimit;
  // Polling keeps the wait bounded; the deadline is checked before each sleep of 10 ms.
  while (ffmpeg.running()) {
    if (std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("ffmpeg did not finish: " + read_text(log_path));
    }
    std::this_thread::sleep_for(kPoll);
  }
  auto output = read_file(output_path);
  // The result is judged by the output alone. A missing file and an empty one both end here, with
  // what ffmpeg logged in the message.
  if (output.empty()) {
    throw std::runtime_error("ffmpeg wrote nothing: " + read_text(log_path));
  }
  return output;
}

std::vector<std::int16_t> ffmpeg_to_pcm(const std::vector<std::uint8_t>& input,
                                        const std::vector<std::string>& input_options,
                                        const std::vector<std::string>& output_options) {
  const auto bytes = run_ffmpeg(input, input_options, output_options);
  // Rounds down to whole samples: 321 bytes give 160 samples, and the copy takes 320 bytes, so it
  // never writes past the vector.
  std::vector<std::int16_t> pcm(bytes.size() / 2);
  std::memcpy(pcm.data(), bytes.data(), pcm.size() * sizeof(std::int16_t));
  return pcm;
}

std::vector<std::uint8_t> ffmpeg_from_pcm(const std::vector<std::int16_t>& pcm,
                                          const std::vector<std::string>& input_options,
                                          const std::vector<std::string>& output_options) {
  std::vector<std::uint8_t> bytes(pcm.size() * sizeof(std::int16_t));
  std::memcpy(bytes.data(), pcm.data(), bytes.size());
  return run_ffmpeg(bytes, input_options, output_options);
}

// Raw samples carry no header, so ffmpeg must be told format, rate and channel count. The same
// list serves as input options or as output options.
std::vector<std::string> raw_pcm_options(int rate) { return {"-f", "s16le", "-ar", std::to_string(rate), "-ac", "1"}; }

}  // namespace media_test
