// ffprobe run on a file, its key=value lines read back.
#include "peers/ffprobe.h"

#include <sstream>

#include "peers/run_program.h"

namespace peers {

// The output options leave bare key=value lines without section marks, so one split per line is
// enough.
std::map<std::string, std::string> probe_audio_stream(const std::filesystem::path& file) {
  const auto result = run_program({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                   "stream=codec_name,sample_rate,channels,bits_per_sample,duration_ts", "-of",
                                   "default=noprint_wrappers=1", file.string()});
  std::map<std::string, std::string> fields;
  std::istringstream lines(result.output);
  for (std::string line; std::getline(lines, line);) {
    const auto equals = line.find('=');
    // After a failed run the map stays empty, whatever was printed. The split is at the first '=':
    // "sample_rate=8000" has it at index 11, giving "sample_rate" and "8000".
    if (result.exit_status == 0 && equals != std::string::npos) {
      fields[line.substr(0, equals)] = line.substr(equals + 1);
    }
  }
  return fields;
}

// A missing field and an empty one look the same to the caller.
std::string probe_field(const std::map<std::string, std::string>& probe, const std::string& name) {
  const auto found = probe.find(name);
  return found == probe.end() ? "" : found->second;
}

// An empty probe gives "//", which matches no real format.
std::string audio_format_text(const std::map<std::string, std::string>& probe) {
  return probe_field(probe, "codec_name") + "/" + probe_field(probe, "sample_rate") + "/" +
         probe_field(probe, "channels");
}

}  // namespace peers
