// Turns a call recording's two raw streams into one stereo WAV file.
#pragma once

#include <string>

namespace converter {

// Reads two raw streams of 16-bit host-order mono samples at 8000 Hz, `far_end_path` (left channel) and
// `microphone_path` (right channel), aligned at their first samples, the shorter one padded with silence (a trailing
// odd byte is no sample and is dropped), and writes them as a 16-bit PCM WAV file at `target_path`. The file is
// written under a temporary name beside the target and renamed when complete, so the target is either whole or
// untouched. Returns an empty text on success, else what went wrong; the raw files are never changed.
std::string convert_recording(const std::string& far_end_path, const std::string& microphone_path,
                              const std::string& target_path);

}  // namespace converter
