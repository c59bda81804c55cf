/*
 * Makes H.264 test clips with ffmpeg, splits Annex B streams into NAL units and joins them again,
 * and decodes streams to framemd5 lines so that results can be compared frame by frame. Encoding
 * and decoding both run as child processes through run_to_end, which enforces a time limit. Their
 * logs and the decoder's output have fixed names in the caller's directory, so two runs must not
 * share one directory at the same time. A failed encode throws, while a failed decode shows up
 * only as missing frames.
 */
#include "ffmpeg_clips.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "engine/media/video/h264/nalparser.h"
#include "peers/process.h"

namespace nalparser_test {

namespace {

// x264 reads each matrix in raster order and sends it in zigzag order, leaving out the lists equal to their fall-back
// and sending the JVT defaults as one delta. Between them these lists end in runs of equal scales long and short
// (where spelling out the zeros is shorter than the closing delta), are flat, equal to the JVT default, or have no run.
constexpr const char* kMatrixFile = R"(INTRA4X4_LUMA =
6,13,20,28,13,20,28,32,20,28,32,37,28,32,37,42
INTRA4X4_CHROMA =
16,16,16,16,16,16,16,16,16,16,16,16,16,16,16,16
INTER4X4_LUMA =
10,14,20,24,14,20,24,27,20,24,27,30,24,27,30,34
INTER4X4_CHROMA =
8,12,16,20,12,16,20,24,16,20,24,24,20,24,24,24
INTRA8X8_LUMA =
6,10,13,16,18,23,25,27,10,11,16,18,23,25,27,29,13,16,18,23,25,27,29,31,16,18,23,25,27,29,31,33,
18,23,25,27,29,31,33,36,23,25,27,29,31,33,36,38,25,27,29,31,33,36,38,40,27,29,31,33,36,38,40,42
INTER8X8_LUMA =
9,13,15,17,19,21,22,24,13,13,17,19,21,22,24,25,15,17,19,21,22,24,25,27,17,19,21,22,24,25,27,28,
19,21,22,24,25,27,28,30,21,22,24,25,27,28,30,32,22,24,25,27,28,30,32,32,24,25,27,28,30,32,32,32
INTRA8X8_CHROMA =
20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,
20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,20,21
INTER8X8_CHROMA =
12,14,16,18,20,22,24,26,14,16,18,20,22,24,26,28,16,18,20,22,24,26,28,30,18,20,22,24,26,28,30,30,
20,22,24,26,28,30,30,30,22,24,26,28,30,30,30,30,24,26,28,30,30,30,30,30,26,28,30,30,30,30,30,30
)";

}  // namespace

const std::vector<ClipSettings>& clip_settings() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid. Each name also becomes a file name in make_clip and must be unique within a directory.
  static const std::vector<ClipSettings> settings = {
      {"ultrafast", {"-preset", "ultrafast", "-tune", "zerolatency"}, "yuv420p"},
      {"bframes", {"-preset", "medium", "-bf", "2", "-weightp", "2", "-refs", "4"}, "yuv420p"},
      {"yuv444", {"-preset", "fast"}, "yuv444p"},
      {"yuv444_jvt_matrices", {"-preset", "fast", "-x264-params", "cqm=jvt"}, "yuv444p"},
      {"yuv444_custom_matrices", {"-preset", "fast"}, "yuv444p", kMatrixFile},
  };
  return settings;
}

// True means only that the process ended within the limit, not that it succeeded; callers have to
// check its output.
bool run_to_end(const std::vector<std::string>& argv, const std::filesystem::path& log, std::chrono::seconds limit) {
  peers::Process process(argv, log);
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (process.running() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Must be read before stop(), or a process that ran out of time would look as if it had ended by
  // itself.
  bool exited = !process.running();
  process.stop();
  return exited;
}

std::filesystem::path make_clip(const std::filesystem::path& dir, const ClipSettings& settings, int frames,
                                const char* size) {
  std::filesystem::path clip = dir / (std::string(settings.name) + ".h264");
  std::vector<std::string> argv = {"ffmpeg",
                                   "-nostdin",
                                   "-hide_banner",
                                   "-loglevel",
                                   "error",
                                   "-f",
                                   "lavfi",
                                   "-i",
                                   std::string("testsrc=size=") + size + ":rate=10",
                                   "-frames:v",
                                   std::to_string(frames),
                                   "-pix_fmt",
                                   settings.pixel_format,
                                   "-c:v",
                                   "libx264"};
  // ffmpeg applies options to the next output named, so the encoder options have to come before
  // the clip path.
  argv.insert(argv.end(), settings.encoder_options.begin(), settings.encoder_options.end());
  if (settings.matrix_file != nullptr) {
    std::filesystem::path matrices = dir / (std::string(settings.name) + ".cqm");
    // The temporary stream is closed at the end of this statement, so the matrices are on disk
    // before ffmpeg starts.
    std::ofstream(matrices) << settings.matrix_file;
    // x264 parameters are separated by colons, so the directory path must not contain one.
    argv.insert(argv.end(), {"-x264-params", "cqmfile=" + matrices.string()});
  }
  argv.insert(argv.end(), {"-y", clip.string()});
  // An ffmpeg that stops early with an error still counts as run to its end, hence the second test
  // for the file. The log goes into the exception because the directory may be gone by the time
  // someone looks.
  if (!run_to_end(argv, dir / "make_clip.log") || !std::filesystem::exists(clip))
    throw std::runtime_error("ffmpeg made no clip: " + read_text(dir / "make_clip.log"));
  return clip;
}

std::vector<uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // The empty braces make the end-of-stream iterator. A file that cannot be opened gives an empty
  // vector, not an error.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

namespace {

std::vector<std::string> framemd5_lines(const std::filesystem::path& md5) {
  std::ifstream in(md5);
  std::vector<std::string> frames;
  // framemd5 starts its header lines with '#'; each line left describes one decoded frame.
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') frames.push_back(line);
  return frames;
}

// The outcome of the run is not passed on: without an output file the callers get no lines and a
// count of 0. Each call overwrites decoded.md5, so read it before decoding another stream in the
// same directory.
std::filesystem::path decode_to_framemd5(const std::filesystem::path& dir, const std::filesystem::path& stream) {
  std::filesystem::path md5 = dir / "decoded.md5";
  run_to_end({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-f", "h264", "-i", stream.string(), "-f",
              "framemd5", "-y", md5.string()},
             dir / "decode.log");
  return md5;
}

}  // namespace

int framemd5_frames(const std::filesystem::path& md5) { return static_cast<int>(framemd5_lines(md5).size()); }

int decoded_frames(const std::filesystem::path& dir, const std::filesystem::path& stream) {
  return framemd5_frames(decode_to_framemd5(dir, stream));
}

// A framemd5 line holds timestamps and size beside the hash, so equal lines mean equal timing as
// well as equal pictures.
std::vector<std::string> decoded_frame_lines(const std::filesystem::path& dir, const std::filesystem::path& stream) {
  return framemd5_lines(decode_to_framemd5(dir, stream));
}

std::vector<std::vector<uint8_t>> nal_units(const std::vector<uint8_t>& stream) {
  std::vector<std::vector<uint8_t>> units;
  int offset = 0;
  int size = static_cast<int>(stream.size());
  for (;;) {
    int start = 0, end = 0;
    // Start and end count from the pointer passed in, which is why offset is added when copying.
    // With 0 0 0 1 67 AA 0 0 0 1 68 BB the first call gives 4 and 6, offset becomes 6, and the
    // second call gives 4 and 6 again, meaning bytes 10 to 12.
    int found = nalparser::find_nal_unit(stream.data() + offset, size - offset, &start, &end);
    if (found == 0) break;
    units.emplace_back(stream.begin() + offset + start, stream.begin() + offset + end);
    // A negative result marks a last unit with no start code after it; it has been stored by now,
    // and nothing follows.
    if (found < 0) break;
    offset += end;
  }
  return units;
}

// Units come without start codes, as nal_units returns them. Each gets the four-byte form, so a
// stream that used three-byte codes comes back with the same units but not the same bytes.
void write_annex_b(const std::filesystem::path& path, const std::vector<std::vector<uint8_t>>& units) {
  static constexpr char kStartCode[] = {0, 0, 0, 1};
  std::ofstream out(path, std::ios::binary);
  for (const auto& unit : units) {
    out.write(kStartCode, sizeof kStartCode);
    out.write(reinterpret_cast<const char*>(unit.data()), static_cast<std::streamsize>(unit.size()));
  }
}

}  // namespace nalparser_test
