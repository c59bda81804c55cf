// The media pipe globals and their making and closing.
#include "engine/media/pipes/media_pipes.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

// Holds the descriptors of the process's media pipes and makes and closes them in two groups. The
// tables below point at these globals, so one loop serves each group. A sound start closes its
// group and makes it afresh, whereas a video start fills in only the closed pairs. A pair is
// either wholly open or -1 at both ends once make_pipe or close_pipe_pair is done with it.
int pipedesc[2] = {-1, -1};
int soundFromMic[2] = {-1, -1};
int gPipeToMixer[2] = {-1, -1};
int gPipeFromMixer[2] = {-1, -1};
int gPipeToVideoDecoder[2] = {-1, -1};
int gPipeFromVideoDecoder[2] = {-1, -1};
int gPipeToVideoEncoder[2] = {-1, -1};
int gPipeFromVideoEncoder[2] = {-1, -1};
int gPipeVideoRemote[2] = {-1, -1};
int gPipeVideoLocal[2] = {-1, -1};
int gPipeVideoLocalControl[2] = {-1, -1};

namespace media {
namespace {

struct PipeSpec {
  int* pair;
  bool non_blocking;
  bool packets = false;  // each write is read back whole or not at all
};

// The order in which a sound start makes them.
const std::array<PipeSpec, 8> kSoundPipes = {{{gPipeToMixer, true, true},
                                              {pipedesc, true},
                                              {soundFromMic, true},
                                              {gPipeFromMixer, false},
                                              {gPipeFromVideoDecoder, true},
                                              {gPipeToVideoDecoder, true},
                                              {gPipeFromVideoEncoder, true},
                                              {gPipeToVideoEncoder, true}}};

const std::array<int*, 3> kVideoPipes = {gPipeVideoRemote, gPipeVideoLocal, gPipeVideoLocalControl};

bool set_non_blocking(int fd) {
  // F_SETFL replaces the status flags, so the current ones are read and kept; otherwise the
  // command pipe would lose its O_DIRECT packet mode.
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// A pair that cannot be made whole stays closed: a blocking end where a thread must not wait is worse than none.
bool make_pipe(int pair[2], bool non_blocking, bool packets = false) {
  // Built in a local pair, so the global one changes only after both ends are fully set up.
  int fds[2];
  if (::pipe2(fds, packets ? O_DIRECT : 0) != 0) {
    std::fprintf(stderr, "media pipes: pipe failed: %s\n", std::strerror(errno));
    return false;
  }
  if (non_blocking && !(set_non_blocking(fds[kPipeRead]) && set_non_blocking(fds[kPipeWrite]))) {
    // Printed before the pair is closed, because close may overwrite errno.
    std::fprintf(stderr, "media pipes: non-blocking mode failed: %s\n", std::strerror(errno));
    close_pipe_pair(fds);
    return false;
  }
  pair[kPipeRead] = fds[kPipeRead];
  pair[kPipeWrite] = fds[kPipeWrite];
  return true;
}

}  // namespace

void close_pipe_pair(int pair[2]) {
  for (int end : {kPipeRead, kPipeWrite}) {
    if (pair[end] >= 0) {
      ::close(pair[end]);
    }
    // Resetting to -1 keeps a second call from closing a number the system has since given to
    // another file.
    pair[end] = -1;
  }
}

bool pipe_is_open(const int pair[2]) { return pair[kPipeRead] >= 0 || pair[kPipeWrite] >= 0; }

bool make_sound_pipes() {
  close_sound_pipes();
  bool all_made = true;
  for (const auto& spec : kSoundPipes) {
    // make_pipe stands left of && so that the remaining pipes are still made after one fails.
    all_made = make_pipe(spec.pair, spec.non_blocking, spec.packets) && all_made;
  }
  return all_made;
}

void close_sound_pipes() {
  for (const auto& spec : kSoundPipes) {
    close_pipe_pair(spec.pair);
  }
}

bool make_video_pipes() {
  bool all_made = true;
  for (int* pair : kVideoPipes) {
    // Making a pipe over an open pair would lose its descriptors without closing them.
    if (!pipe_is_open(pair)) {
      all_made = make_pipe(pair, true) && all_made;
    }
  }
  return all_made;
}

void close_video_pipes() {
  for (int* pair : kVideoPipes) {
    close_pipe_pair(pair);
  }
}

}  // namespace media
