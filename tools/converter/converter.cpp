// converter <far-end raw> <microphone raw> <target WAV>: the program the call recorder starts when a recording stops.
// Exits 0 once the WAV file is in place and the raw files are deleted; exits 1 with a message on standard error and
// keeps the raw files otherwise.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "recording_conversion.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: converter <far-end raw> <microphone raw> <target wav>\n");
    return 1;
  }
  const std::string error = converter::convert_recording(argv[1], argv[2], argv[3]);
  if (!error.empty()) {
    std::fprintf(stderr, "converter: %s\n", error.c_str());
    return 1;
  }
  for (const char* raw : {argv[1], argv[2]}) {
    if (std::remove(raw) != 0) {
      std::fprintf(stderr, "converter: cannot delete %s: %s\n", raw, std::strerror(errno));
    }
  }
  return 0;
}
