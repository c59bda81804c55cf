// CPU of the mixer thread per second of call audio, as a share of one core, for 1 and 5 participants, each codec,
// echo cancelling off and on: the real engine paced by a microphone feed in real time, every call's RTP on loopback
// answered packet for packet by a far end here with a far voice of its own (our engine's packets of that voice,
// taken once per codec), so that decoding runs too. The microphone hears a near voice and, as a room would, what the
// speaker played 60 ms before: a fixed echo path the canceller can converge on.
// The canceller's resets (speexdsp's warning on its standard error) are counted beside each row. Beside it, FFmpeg's
// CPU for the same codec work (encoding and decoding the same seconds of audio once per participant), and the ratio.
// Then baresip doing the same work: its whole process holding 1 and 5 PCMU calls to a second baresip that answers
// with a tone, its player and microphone on a private PulseAudio server, beside every thread of our engine in the PCMU
// rows (this process without the far ends, the speaker's reader and the microphone feed): processes beside processes.
// Debian's baresip 1.0 carries no echo canceller module, so its rows run without one; the row says so.
// Usage: mixer_bench [seconds of audio per measurement, default 3] [codec name, default all]
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "engine/media/call_record.h"
#include "engine/media/mixer/conference.h"
#include "engine/media/mixer/mixer_thread.h"
#include "engine/media/pipes/media_pipes.h"
#include "engine/media/settings/media_settings.h"
#include "paced_feed.h"
#include "peers/baresip.h"
#include "peers/loopback.h"
#include "peers/pulse_server.h"
#include "process_usage.h"
#include "pulse_baresip.h"

namespace {

using namespace std::chrono_literals;

struct Codec {
  const char* name;
  int payload_type;
  const char* rtpmap;
  std::vector<std::string> ffmpeg_encode;  // ffmpeg's encoder and raw stream for the same codec
  std::vector<std::string> ffmpeg_stream;  // how ffmpeg reads that stream back
};

const Codec kCodecs[] = {
    {"PCMU", 0, "", {"-c:a", "pcm_mulaw", "-f", "mulaw"}, {"-f", "mulaw", "-ar", "8000"}},
    {"PCMA", 8, "", {"-c:a", "pcm_alaw", "-f", "alaw"}, {"-f", "alaw", "-ar", "8000"}},
    {"GSM", 3, "", {"-c:a", "libgsm", "-f", "gsm"}, {"-f", "gsm", "-ar", "8000"}},
    {"G722", 9, "", {"-ar", "16000", "-c:a", "g722", "-f", "g722"}, {"-f", "g722"}},
    {"G726-32",
     97,
     "a=rtpmap:97 G726-32/8000",
     {"-c:a", "g726le", "-b:a", "32k", "-f", "g726le"},
     {"-f", "g726le", "-code_size", "4", "-sample_rate", "8000"}},
};

// A socket on 127.0.0.1 at `port`, or -1.
int udp_socket(std::uint16_t port) { return peers::bind_loopback(SOCK_DGRAM, port).release(); }

// An even port with the one above it free, both bound here when `keep` (the far end), else released at once.
std::uint16_t rtp_port(std::vector<int>* keep) {
  for (std::uint16_t port = 20000 + static_cast<std::uint16_t>(std::rand() % 20000 & ~1);; port += 2) {
    const int rtp = udp_socket(port);
    const int rtcp = udp_socket(static_cast<std::uint16_t>(port + 1));
    if (rtp >= 0 && rtcp >= 0) {
      if (keep != nullptr) {
        keep->push_back(rtp);
        keep->push_back(rtcp);
      } else {
        ::close(rtp);
        ::close(rtcp);
      }
      return port;
    }
    if (rtp >= 0) ::close(rtp);
    if (rtcp >= 0) ::close(rtcp);
  }
}

// Nanoseconds the mixer thread has run, from the scheduler's account.
long long mixer_cpu_ns() {
  DIR* tasks = ::opendir("/proc/self/task");
  long long ns = -1;
  while (dirent* entry = tasks ? ::readdir(tasks) : nullptr) {
    const std::string task = std::string("/proc/self/task/") + entry->d_name;
    std::string name;
    std::getline(std::ifstream(task + "/comm"), name);
    if (name == media::kMixerThreadName) {
      std::ifstream(task + "/schedstat") >> ns;
    }
  }
  if (tasks) ::closedir(tasks);
  return ns;
}

std::vector<std::int16_t> voice(double seconds, double low = 440, double high = 1230) {
  std::vector<std::int16_t> out(static_cast<std::size_t>(seconds * 8000));
  for (std::size_t n = 0; n < out.size(); ++n) {
    out[n] = static_cast<std::int16_t>(8000 * std::sin(2 * std::numbers::pi * low * static_cast<double>(n) / 8000) +
                                       3000 * std::sin(2 * std::numbers::pi * high * static_cast<double>(n) / 8000));
  }
  return out;
}

// RTP payloads in the order sent.
using Payloads = std::vector<std::string>;
constexpr std::size_t kRtpHeaderBytes = 12;
// Each far end starts a second further into the far voice, so that the calls do not speak in unison.
constexpr std::size_t kFarVoiceStagger = 50;

// Answers every packet a far end gets with the same header under another source and the far end's next payload of
// the far voice. Sent back as they came, what each call is sent (our microphone and the other calls) would return
// into the conference and grow without bound from three calls on. With `taken`, the far ends answer nothing and
// the first far end's payloads are kept there instead.
void answer(const std::vector<int>& far_rtp, const std::vector<std::uint16_t>& engine_ports, const Payloads& far_voice,
            Payloads* taken, const std::atomic<bool>& stop) {
  std::vector<pollfd> entries;
  std::vector<std::size_t> next;
  for (int fd : far_rtp) {
    next.push_back(entries.size() * kFarVoiceStagger);
    entries.push_back({fd, POLLIN, 0});
  }
  char packet[2048];
  while (!stop) {
    if (::poll(entries.data(), entries.size(), 20) <= 0) continue;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if ((entries[i].revents & POLLIN) == 0) continue;
      const ssize_t got = ::recv(entries[i].fd, packet, sizeof packet, 0);
      if (got < static_cast<ssize_t>(kRtpHeaderBytes)) continue;
      if (taken != nullptr) {
        if (i == 0) taken->emplace_back(packet + kRtpHeaderBytes, static_cast<std::size_t>(got) - kRtpHeaderBytes);
        continue;
      }
      if (far_voice.empty()) continue;
      const std::string& payload = far_voice[next[i]++ % far_voice.size()];
      const std::size_t length = std::min(payload.size(), sizeof packet - kRtpHeaderBytes);
      std::copy_n(payload.data(), length, packet + kRtpHeaderBytes);
      packet[8] ^= 0x5A;
      const sockaddr_in to = peers::loopback_address(engine_ports[i]);
      ::sendto(entries[i].fd, packet, kRtpHeaderBytes + length, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
  }
}

constexpr std::size_t kEchoDelaySamples = 480;
// The echo's gain over all calls stays below 1, and the voices low enough that the speaker's sum of five calls is not
// clipped (a clipped echo path is one no canceller converges on).
constexpr double kLoopGain = 0.75;
constexpr double kNearLevel = 0.25;

// What the speaker played, by sample position, from the speaker pipe; read by the microphone's echo.
class SpeakerTrack {
 public:
  void append(const std::int16_t* samples, std::size_t count) {
    std::lock_guard<std::mutex> hold(lock_);
    played_.insert(played_.end(), samples, samples + count);
  }
  // The sample played at `position`, 0 before the speaker got there.
  std::int16_t at(std::size_t position) {
    std::lock_guard<std::mutex> hold(lock_);
    return position < played_.size() ? played_[position] : std::int16_t{0};
  }

 private:
  std::mutex lock_;
  std::vector<std::int16_t> played_;
};

// One microphone frame: the near voice plus the speaker's echo.
void microphone_frame(const std::vector<std::int16_t>& near, std::size_t first, int participants, SpeakerTrack& speaker,
                      std::int16_t* out) {
  const double echo_gain = kLoopGain / participants;
  for (std::size_t n = 0; n < 160; ++n) {
    const std::size_t position = first + n;
    const double echo = position >= kEchoDelaySamples ? echo_gain * speaker.at(position - kEchoDelaySamples) : 0.0;
    out[n] = static_cast<std::int16_t>(std::clamp(kNearLevel * near[position] + echo, -32768.0, 32767.0));
  }
}

// The standard error stream sent to a file while it lives; the lines holding a text are counted at the end.
class StderrCount {
 public:
  explicit StderrCount(const std::string& path) : path_(path) {
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(file, STDERR_FILENO);
    ::close(file);
  }
  int lines_with(const std::string& text) {
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    std::ifstream in(path_);
    int count = 0;
    for (std::string line; std::getline(in, line);) count += line.find(text) != std::string::npos ? 1 : 0;
    return count;
  }

 private:
  std::string path_;
  int saved_ = -1;
};

struct MixerRun {
  double core_share;     // the mixer thread's
  double process_share;  // every thread of the engine's: what a process holding the calls would take
  int canceller_resets;
};

long long cpu_ns(clockid_t clock) {
  timespec now{};
  ::clock_gettime(clock, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// Runs `work` and adds the CPU time of the thread that ran it to `spent`.
template <typename Work>
std::thread counted_thread(std::atomic<long long>& spent, Work work) {
  return std::thread([&spent, work = std::move(work)]() mutable {
    const long long start = cpu_ns(CLOCK_THREAD_CPUTIME_ID);
    work();
    spent += cpu_ns(CLOCK_THREAD_CPUTIME_ID) - start;
  });
}

// What a measurement runs: its calls, the microphone's voice, and what the far ends answer (or take, see answer()).
struct MixerCase {
  const Codec& codec;
  int participants;
  bool echo;
  double seconds;
  const std::vector<std::int16_t>& near;
  const Payloads& far_voice;
  Payloads* taken;
};

// Share of one core the mixer thread took per second of audio.
MixerRun measure_mixer(const MixerCase& run, const std::string& folder) {
  const Codec& codec = run.codec;
  const int participants = run.participants;
  const double seconds = run.seconds;
  StderrCount warnings(folder + "/stderr.txt");
  media::make_sound_pipes();
  defaultEchoCancelation = run.echo ? 1 : 0;
  media::CConference engine;
  std::vector<int> far_sockets;
  std::vector<int> far_rtp;
  std::vector<std::uint16_t> engine_ports;
  std::vector<std::unique_ptr<call>> calls;
  for (int i = 0; i < participants; ++i) {
    auto record = std::make_unique<call>();
    std::strcpy(record->local_ip, "127.0.0.1");
    std::strcpy(record->remote_audio_ip, "127.0.0.1");
    record->remote_audio_port = rtp_port(&far_sockets);
    far_rtp.push_back(far_sockets[far_sockets.size() - 2]);
    record->audio_payload = codec.payload_type;
    std::snprintf(record->audio_rtpmap, sizeof record->audio_rtpmap, "%s", codec.rtpmap);
    engine_ports.push_back(rtp_port(nullptr));
    engine.AddParticipant(record.get(), engine_ports.back(), 0);
    calls.push_back(std::move(record));
  }
  std::atomic<bool> stop = false;
  // The far ends, the speaker's reader and this thread's feed stand in for the network and the sound server: their
  // time is left out of the engine's process share.
  std::atomic<long long> harness_ns = 0;
  const long long process_start_ns = cpu_ns(CLOCK_PROCESS_CPUTIME_ID);
  const long long feed_start_ns = cpu_ns(CLOCK_THREAD_CPUTIME_ID);
  const auto window_start = std::chrono::steady_clock::now();
  std::thread far_ends =
      counted_thread(harness_ns, [&] { answer(far_rtp, engine_ports, run.far_voice, run.taken, stop); });
  SpeakerTrack played;
  std::thread speaker = counted_thread(harness_ns, [&] {
    std::int16_t sink[2048];
    while (!stop) {
      const ssize_t got = ::read(pipedesc[media::kPipeRead], sink, sizeof sink);
      if (got <= 0)
        std::this_thread::sleep_for(5ms);
      else
        played.append(sink, static_cast<std::size_t>(got) / 2);
    }
  });

  std::int16_t frame_samples[160];
  auto next = std::chrono::steady_clock::now();
  const long long start_ns = mixer_cpu_ns();
  const auto frames = static_cast<std::size_t>(seconds * 50);
  for (std::size_t frame = 0; frame < frames; ++frame) {
    microphone_frame(run.near, frame * 160, participants, played, frame_samples);
    [[maybe_unused]] const ssize_t written = ::write(soundFromMic[media::kPipeWrite], frame_samples, 320);
    next += 20ms;
    std::this_thread::sleep_until(next);
  }
  const long long used_ns = mixer_cpu_ns() - start_ns;

  stop = true;
  far_ends.join();
  speaker.join();
  harness_ns += cpu_ns(CLOCK_THREAD_CPUTIME_ID) - feed_start_ns;
  const double window_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - window_start).count();
  const long long engine_ns = cpu_ns(CLOCK_PROCESS_CPUTIME_ID) - process_start_ns - harness_ns;
  for (auto& record : calls) engine.RemoveParticipant(record.get());
  engine.StopMixerThread();
  for (int fd : far_sockets) ::close(fd);
  media::close_sound_pipes();
  // speexdsp: "The echo canceller started acting funny and got slapped (reset)".
  return {static_cast<double>(used_ns) * 1e-9 / seconds, static_cast<double>(engine_ns) * 1e-9 / window_seconds,
          warnings.lines_with("got slapped")};
}

// Our engine's payloads of the far voice alone, sent to one call for `seconds`.
Payloads far_voice(const Codec& codec, double seconds, const std::string& folder) {
  const auto far = voice(seconds + 1, 300, 870);
  Payloads taken;
  measure_mixer({codec, 1, false, seconds, far, {}, &taken}, folder);
  return taken;
}

double child_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

bool run(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (auto& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Share of one core ffmpeg takes per second of audio to encode and decode the codec, from one long stream (its
// start-up spread thin); -1 when ffmpeg is not there.
double measure_ffmpeg(const Codec& codec, const std::string& folder) {
  constexpr double kStreamSeconds = 600;
  const auto pcm = voice(kStreamSeconds);
  const std::string raw = folder + "/in.raw", coded = folder + "/coded", back = folder + "/back.raw";
  std::ofstream(raw, std::ios::binary)
      .write(reinterpret_cast<const char*>(pcm.data()), static_cast<std::streamsize>(pcm.size() * 2));
  const double before = child_cpu_seconds();
  std::vector<std::string> encode = {"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "s16le",
                                     "-ar",    "8000",     "-ac",       "1",     "-i", raw};
  encode.insert(encode.end(), codec.ffmpeg_encode.begin(), codec.ffmpeg_encode.end());
  encode.push_back(coded);
  std::vector<std::string> decode = {"ffmpeg", "-nostdin", "-loglevel", "error", "-y"};
  decode.insert(decode.end(), codec.ffmpeg_stream.begin(), codec.ffmpeg_stream.end());
  decode.insert(decode.end(), {"-i", coded, "-f", "s16le", "-ar", "8000", "-ac", "1", back});
  if (!run(encode) || !run(decode)) return -1;
  return (child_cpu_seconds() - before) / kStreamSeconds;
}

// Share of one core baresip's process takes holding `participants` calls for `seconds`; -1 when it did not run.
double measure_baresip(int participants, double seconds) {
  auto sound = peers::PulseServer::start({{"speaker", "Speaker"}}, {{"microphone", "Microphone"}});
  peers::BaresipOptions far_options;
  far_options.auto_answer = true;
  far_options.max_calls = 8;
  auto far_end = sound ? peers::Baresip::start(far_options) : nullptr;
  bench::PulseBaresipOptions near_options;
  near_options.sink = "speaker";
  near_options.source = "microphone";
  near_options.max_calls = 8;
  auto near = far_end ? bench::PulseBaresip::start(near_options) : nullptr;
  if (!near) return -1;
  // The pipe source gives the microphone only what is written into it.
  const int fifo = ::open(sound->fifo("microphone").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  double share = -1;
  {
    bench::PacedFeed microphone(fifo, -1, bench::FeedFrame{});
    const std::string far_uri = "sip:tester@127.0.0.1:" + std::to_string(far_end->sip_port());
    int established = 0;
    while (established < participants && near->dial(far_uri) && near->wait_for_event("CALL_ESTABLISHED", 10s))
      ++established;
    if (established == participants) {
      std::this_thread::sleep_for(1s);  // past the streams' start
      const double before = bench::process_usage(near->process_group()).cpu_seconds;
      std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
      share = (bench::process_usage(near->process_group()).cpu_seconds - before) / seconds;
    }
  }
  near.reset();
  ::close(fifo);
  return share;
}

// By calls and echo cancelling, our engine's process share of a core in the PCMU rows.
using PcmuRows = std::map<std::pair<int, bool>, double>;

void print_baresip_rows(FILE* table, const PcmuRows& ours, double seconds) {
  std::fprintf(table, "\n%-8s %5s %15s %19s %18s %15s %15s\n", "PCMU", "calls", "baresip %core", "ours AEC off %core",
               "ours AEC on %core", "ratio (AEC off)", "ratio (AEC on)");
  for (int participants : {1, 5}) {
    // Its CPU comes in clock ticks: a longer look keeps a tick small beside the figure.
    const double baresip = measure_baresip(participants, std::max(seconds, 10.0));
    const double off = ours.contains({participants, false}) ? ours.at({participants, false}) : 0;
    const double on = ours.contains({participants, true}) ? ours.at({participants, true}) : 0;
    std::fprintf(table, "%-8s %5d %14.3f%% %18.3f%% %17.3f%% %15.2f %15.2f\n", "", participants, baresip * 100,
                 off * 100, on * 100, baresip > 0 ? off / baresip : 0.0, baresip > 0 ? on / baresip : 0.0);
    std::fflush(table);
  }
  std::fprintf(table,
               "processes beside processes: baresip's whole process, no echo canceller (none in its modules here), "
               "its sound through PulseAudio's client; ours every thread of the engine, its sound through pipes, "
               "without the benchmark's far ends, speaker reader and microphone feed\n");
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
  const std::string only = argc > 2 ? argv[2] : "";
  // The engine's own lines go to the standard output; the table gets a stream of its own.
  FILE* table = fdopen(dup(STDOUT_FILENO), "w");
  if (table == nullptr || std::freopen("/dev/null", "w", stdout) == nullptr) return 1;
  char folder[] = "/tmp/tvx-mixer-bench-XXXXXX";
  if (mkdtemp(folder) == nullptr) return 1;
  std::srand(static_cast<unsigned>(getpid()));
  std::fprintf(table, "%-8s %5s %4s %12s %14s %8s %11s\n", "codec", "calls", "AEC", "mixer %core", "ffmpeg %core",
               "ratio", "AEC resets");
  PcmuRows pcmu;
  for (const Codec& codec : kCodecs) {
    if (!only.empty() && only != codec.name) continue;
    const double ffmpeg_one = measure_ffmpeg(codec, folder);
    const Payloads far = far_voice(codec, 2, folder);
    if (far.empty()) {
      std::fprintf(table, "%-8s no far voice: the engine sent nothing\n", codec.name);
      continue;
    }
    const auto near = voice(seconds + 1);
    for (int participants : {1, 5}) {
      for (bool echo : {false, true}) {
        const MixerRun mixer = measure_mixer({codec, participants, echo, seconds, near, far, nullptr}, folder);
        const double peer = ffmpeg_one * participants;
        if (std::strcmp(codec.name, "PCMU") == 0) pcmu[{participants, echo}] = mixer.process_share;
        std::fprintf(table, "%-8s %5d %4s %11.3f%% %13.3f%% %8.2f %11d\n", codec.name, participants,
                     echo ? "on" : "off", mixer.core_share * 100, peer * 100, peer > 0 ? mixer.core_share / peer : 0.0,
                     mixer.canceller_resets);
        std::fflush(table);
      }
    }
  }
  std::fprintf(table,
               "unequal work: the mixer thread also mixes, cancels echo and sends and receives the RTP; ffmpeg only "
               "encodes and decodes\n");
  if (!pcmu.empty()) print_baresip_rows(table, pcmu, seconds);
  run({"rm", "-rf", folder});
  return 0;
}
