// Times the first media start of the process, which opens the video codecs on the calling thread, beside later
// starts that find them open, for one picture format (the codecs open once per process, so one format per run).
// Usage: video_start_bench <format 0 QCIF, 1 CIF, 2 4CIF> [later starts]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/media/media.h"

namespace {

// A UDP port on 127.0.0.1 that was free a moment ago, even, with the next one free too (RTCP).
int free_rtp_port() {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    ::close(fd);
    const int port = ntohs(address.sin_port);
    if (bound && port % 2 == 0 && port < 65534) return port;
  }
  return 0;
}

std::unique_ptr<call> video_call() {
  auto record = std::make_unique<call>();
  std::strcpy(record->local_ip, "127.0.0.1");
  std::strcpy(record->remote_audio_ip, "127.0.0.1");
  record->remote_audio_port = free_rtp_port();
  record->remote_video_port = free_rtp_port();
  record->video_payload = 34;
  return record;
}

// Milliseconds of one AddParticipant, the participant removed again afterwards (untimed).
double timed_start(media::CConference& engine) {
  auto record = video_call();
  const auto begin = std::chrono::steady_clock::now();
  engine.AddParticipant(record.get(), free_rtp_port(), free_rtp_port());
  const auto end = std::chrono::steady_clock::now();
  engine.RemoveParticipant(record.get());
  return std::chrono::duration<double, std::milli>(end - begin).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int format = argc > 1 ? std::atoi(argv[1]) : kVideoFormatCIF;
  const int later_starts = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
  if (!media::make_sound_pipes() || !media::make_video_pipes()) {
    std::fputs("pipes not made\n", stderr);
    return 1;
  }
  currentVideoFormat = format;
  auto engine = std::make_unique<media::CConference>();
  const double first = timed_start(*engine);
  std::vector<double> later;
  for (int start = 0; start < later_starts; ++start) later.push_back(timed_start(*engine));
  std::sort(later.begin(), later.end());
  const double median = later[later.size() / 2];
  std::printf("format %d (%dx%d): first start %.1f ms, later start %.1f ms (median of %d), ratio %.1f\n", format,
              GetVideoWidthForFormat(format), GetVideoHeightForFormat(format), first, median, later_starts,
              first / median);
  engine.reset();
  media::close_video_pipes();
  media::close_sound_pipes();
  return 0;
}
