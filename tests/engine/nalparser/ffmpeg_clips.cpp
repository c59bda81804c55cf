#include "ffmpeg_clips.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "engine/media/video/h264/nalparser.h"
#include "peers/process.h"

namespace nalparser_test {

const std::vector<ClipSettings>& clip_settings() {
  static const std::vector<ClipSettings> settings = {
      {"ultrafast", {"-preset", "ultrafast", "-tune", "zerolatency"}, "yuv420p"},
      {"bframes", {"-preset", "medium", "-bf", "2", "-weightp", "2", "-refs", "4"}, "yuv420p"},
      {"yuv444", {"-preset", "fast"}, "yuv444p"},
  };
  return settings;
}

bool run_to_end(const std::vector<std::string>& argv, const std::filesystem::path& log, std::chrono::seconds limit) {
  peers::Process process(argv, log);
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (process.running() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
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
  argv.insert(argv.end(), settings.encoder_options.begin(), settings.encoder_options.end());
  argv.insert(argv.end(), {"-y", clip.string()});
  if (!run_to_end(argv, dir / "make_clip.log") || !std::filesystem::exists(clip))
    throw std::runtime_error("ffmpeg made no clip: " + read_text(dir / "make_clip.log"));
  return clip;
}

std::vector<uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

int framemd5_frames(const std::filesystem::path& md5) {
  std::ifstream in(md5);
  int frames = 0;
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') ++frames;
  return frames;
}

int decoded_frames(const std::filesystem::path& dir, const std::filesystem::path& stream) {
  std::filesystem::path md5 = dir / "decoded.md5";
  run_to_end({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-f", "h264", "-i", stream.string(), "-f",
              "framemd5", "-y", md5.string()},
             dir / "decode.log");
  return framemd5_frames(md5);
}

std::vector<std::vector<uint8_t>> nal_units(const std::vector<uint8_t>& stream) {
  std::vector<std::vector<uint8_t>> units;
  int offset = 0;
  int size = static_cast<int>(stream.size());
  for (;;) {
    int start = 0, end = 0;
    int found = nalparser::find_nal_unit(stream.data() + offset, size - offset, &start, &end);
    if (found == 0) break;
    units.emplace_back(stream.begin() + offset + start, stream.begin() + offset + end);
    if (found < 0) break;
    offset += end;
  }
  return units;
}

}  // namespace nalparser_test
