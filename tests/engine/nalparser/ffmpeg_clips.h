// H.264 clips made by x264 (through ffmpeg's libx264) for the cross-checks, and the ffmpeg runs around them.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace nalparser_test {

struct ClipSettings {
  const char* name;
  std::vector<std::string> encoder_options;  // ffmpeg options after -c:v libx264
  const char* pixel_format;
  const char* matrix_file = nullptr;  // x264's custom quantiser matrices (its cqmfile), or null for none
};

inline void PrintTo(const ClipSettings& settings, std::ostream* out) { *out << settings.name; }

// The settings the phone's own encoder uses, a high-profile clip with B-frames and weighted prediction, and 4:4:4
// clips (profile 244) with flat, JVT default and custom scaling matrices (twelve lists).
const std::vector<ClipSettings>& clip_settings();

inline constexpr int kClipFrames = 20;

// Writes `frames` frames of a test pattern encoded by x264 into dir/<name>.h264 and returns its path.
std::filesystem::path make_clip(const std::filesystem::path& dir, const ClipSettings& settings,
                                int frames = kClipFrames, const char* size = "352x288");

// Runs a program until it exits or `limit` passes (then it is stopped); true when it exited by itself.
bool run_to_end(const std::vector<std::string>& argv, const std::filesystem::path& log,
                std::chrono::seconds limit = std::chrono::seconds(60));

std::vector<uint8_t> read_file(const std::filesystem::path& path);
std::string read_text(const std::filesystem::path& path);

// Frames ffmpeg decodes from an H.264 stream file (its framemd5 lines).
int decoded_frames(const std::filesystem::path& dir, const std::filesystem::path& stream);
// The frame lines of a framemd5 file.
int framemd5_frames(const std::filesystem::path& md5);
// The frame lines (each with its MD5) of the frames ffmpeg decodes from an H.264 stream file.
std::vector<std::string> decoded_frame_lines(const std::filesystem::path& dir, const std::filesystem::path& stream);

// The NAL units of an Annex B stream, without their start codes.
std::vector<std::vector<uint8_t>> nal_units(const std::vector<uint8_t>& stream);
// The reverse: each unit behind a four-byte start code, written into `path`.
void write_annex_b(const std::filesystem::path& path, const std::vector<std::vector<uint8_t>>& units);

}  // namespace nalparser_test
