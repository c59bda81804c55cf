#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace peers {

// ffprobe's view of the first audio stream of `file`: "codec_name", "sample_rate", "channels", "bits_per_sample",
// "duration_ts" (in samples for PCM) and the like, as texts. Empty when ffprobe finds no audio stream.
std::map<std::string, std::string> probe_audio_stream(const std::filesystem::path& file);

// One field of such a probe, empty when missing.
std::string probe_field(const std::map<std::string, std::string>& probe, const std::string& name);

// "<codec_name>/<sample_rate>/<channels>" of that stream, e.g. "pcm_s16le/8000/2".
std::string audio_format_text(const std::map<std::string, std::string>& probe);

}  // namespace peers
