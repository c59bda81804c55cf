// CConference: the main thread's side of the media engine, one command and one reply at a time.
#include "engine/media/mixer/conference.h"

#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

#include "engine/media/mixer/mixer_thread.h"
#include "engine/media/mixer/participant.h"
#include "engine/media/mixer/recording_hooks.h"
#include "engine/media/mixer/video_hooks.h"
#include "engine/media/pipes/media_pipes.h"
#include "engine/media/recorder/call_recorder.h"

namespace media {
namespace {

// Writes up to PIPE_BUF are atomic on a pipe, and ServeCommand gives no reply to a command it
// reads short.
static_assert(sizeof(CPackage) <= PIPE_BUF, "a command must cross the pipe in one write");

constexpr auto kReplyTimeout = std::chrono::seconds(2);
// How often a wait without a bound looks whether the thread still lives.
constexpr auto kLivenessCheck = std::chrono::milliseconds(100);
constexpr std::size_t kMixerStackBytes = 400000;

// Waits until `fd` is readable, at most until `deadline`; false when it did not become readable.
bool wait_readable(int fd, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    // The time left is worked out anew on each pass, so a signal does not extend the wait:
    // interrupted after 700 ms of 2000, poll gets the remaining 1300. A passed deadline is clamped
    // to 0, which still checks once, since a negative timeout would make poll wait forever.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd entry{fd, POLLIN, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
    if (ready > 0) {
      return true;
    }
    if (ready == 0 || errno != EINTR) {
      return false;
    }
  }
}

// A read may return part of the reply, so the loop goes on from `done`; end of file or an error
// other than EINTR gives false.
bool read_whole(int fd, void* buffer, std::size_t size) {
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::read(fd, bytes + done, size - done);
    if (got > 0) {
      done += static_cast<std::size_t>(got);
    } else if (got == 0 || errno != EINTR) {
      return false;
    }
  }
  return true;
}

// Commands written after the thread stopped reading: a new thread must not carry them out.
void drop_unread_commands() {
  CPackage command;
  while (::read(gPipeToMixer[kPipeRead], &command, sizeof command) > 0) {
  }
}

}  // namespace

void* CConference::RunMixer(void* engine) {
  auto* conference = static_cast<CConference*>(engine);
  mixer_thread(conference);
  // Set last, once the loop has cleaned up: from here running() is false, but the thread still has
  // to be joined.
  conference->mixer_ended_ = true;
  return nullptr;
}

CConference::CConference() { InitParticipantsStorage(); }

CConference::~CConference() {
  FinishRecording(*this);
  RemoveAllParticipants();
  StopMixerThread();
}

ssize_t CConference::read_sense(int fd, void* buffer, std::size_t size) {
  if (!wait_readable(fd, std::chrono::steady_clock::now() + kReplyTimeout)) {
    return -1;
  }
  // One read only, so the caller can get fewer than `size` bytes.
  return ::read(fd, buffer, size);
}

int CConference::exchange(CPackage command, bool bounded) {
  // The number ties the reply to this command. If command 7 timed out, its late reply is read
  // during command 8's wait, fails the comparison below and is skipped.
  command.sequence = next_sequence_++;
  if (::write(gPipeToMixer[kPipeWrite], &command, sizeof command) != static_cast<ssize_t>(sizeof command)) {
    std::fprintf(stderr, "media engine: command %d not sent\n", command.type);
    return -1;
  }
  // Taken once before the loop, so skipped replies use up the same two seconds.
  const auto deadline = std::chrono::steady_clock::now() + kReplyTimeout;
  // Replies to commands that timed out earlier come first: they are read and skipped.
  for (;;) {
    if (bounded ? !wait_readable(gPipeFromMixer[kPipeRead], deadline) : !wait_reply_while_running()) {
      return -1;
    }
    CReply reply{};
    if (!read_whole(gPipeFromMixer[kPipeRead], &reply, sizeof reply)) {
      return -1;
    }
    if (reply.sequence == command.sequence) {
      return reply.participants;
    }
  }
}

bool CConference::wait_reply_while_running() const {
  // A reply already in the pipe is taken before the flag is looked at; the flag counts only after
  // a slice of 100 ms with nothing to read.
  while (!wait_readable(gPipeFromMixer[kPipeRead], std::chrono::steady_clock::now() + kLivenessCheck)) {
    if (mixer_ended_) {
      return false;
    }
  }
  return true;
}

int CConference::RemoveAllParticipants() { return exchange({.type = kCommandRemoveAllParticipants}, true); }

void CConference::StopMixerThread() {
  if (!mixer_thread_.has_value()) {
    return;
  }
  // A thread that has already ended would not answer, and the command would only cost the full
  // timeout; it still needs the join.
  if (!mixer_ended_) {
    exchange({.type = kCommandStopThread}, true);
  }
  JoinMixerThread();
}

void CConference::JoinMixerThread() {
  // The join comes first because the thread uses the echo canceller until it ends. Clearing
  // mixer_ended_ afterwards lets running() be true for the next thread.
  pthread_join(*mixer_thread_, nullptr);
  mixer_thread_.reset();
  mixer_ended_ = false;
  echo_canceller_.reset();
}

int CConference::ParticipantsNumber() const { return PublishedParticipants(); }

int CConference::AddParticipant(call* call_record, int local_audio_port, int local_video_port) {
  OpenVideoCodecs();
  if (!StartMixerThread()) {
    return -1;
  }
  // Unbounded, so a slow set-up is waited out; -1 also comes back when the thread ends before it
  // replies.
  return exchange({.type = kCommandAddParticipant,
                   .call_record = call_record,
                   .audio_port_or_key = local_audio_port,
                   .video_port = local_video_port},
                  false);
}

bool CConference::StartMixerThread() {
  if (running()) {
    return true;
  }
  // A thread that ended by itself is still held here. It is joined first, so that nothing else
  // reads the command pipe while leftovers are dropped.
  if (mixer_thread_.has_value()) {
    JoinMixerThread();
    drop_unread_commands();
  }
  // Made before pthread_create, so the new thread finds it in place. Without a canceller, echo
  // cancellation stays off whatever the default says.
  echo_canceller_ = EchoCanceller::create();
  std::printf("inititial iDefaultEC=%d\n", defaultEchoCancelation);
  echo_cancellation_ = defaultEchoCancelation != 0 && echo_canceller_ != nullptr;

  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kMixerStackBytes);
  pthread_t thread;
  const int failed = pthread_create(&thread, &attributes, RunMixer, this);
  pthread_attr_destroy(&attributes);
  if (failed != 0) {
    std::fprintf(stderr, "media engine: mixer thread not started (error %d)\n", failed);
    echo_canceller_.reset();
    return false;
  }
  mixer_thread_ = thread;
  return true;
}

int CConference::AddVideo(call* call_record, int local_video_port) {
  if (call_record == nullptr) {
    return 0;
  }
  return exchange({.type = kCommandAddVideo, .call_record = call_record, .video_port = local_video_port}, true);
}

int CConference::RemoveParticipant(call* call_record) {
  if (call_record == nullptr) {
    return 0;
  }
  int left = 0;
  if (running()) {
    // A failed exchange gives -1, which becomes 0 and so leads to the stop below; a reply of 2
    // leaves the thread running for the other calls.
    left = std::max(exchange({.type = kCommandRemoveParticipant, .call_record = call_record}, true), 0);
  }
  // Cleared after the exchange, and also when no thread runs, so the record does not keep its
  // sessions.
  store_shared(call_record->audio_session, nullptr);
  store_shared(call_record->video_session, nullptr);
  // Also reached when the thread ended by itself; StopMixerThread then just joins it.
  if (left == 0) {
    StopMixerThread();
  }
  return left;
}

void CConference::SendDTMF(std::uint8_t key) {
  if (!running()) {
    return;
  }
  // The code travels in the field that carries the audio port for type 1; the mixer keeps its low
  // 8 bits and queues it with AddDTMF.
  exchange({.type = kCommandQueueDTMF, .audio_port_or_key = key}, false);
}

void CConference::StopRec() {
  if (running()) {
    // The directory is cleared only after the exchange returns, since the mixer thread finishes
    // the recording while this one waits.
    exchange({.type = kCommandStopRecording}, false);
    rec_directory_.reset();
    return;
  }
  FinishRecording(*this);
}

void CConference::StartRec(int format, const char* directory) {
  if (directory == nullptr) {
    return;
  }
  // Format and directory are stored before the command goes out, because the package carries
  // neither and StartRecording is handed only the engine.
  rec_format_ = format;
  rec_directory_ = directory;
  if (running()) {
    exchange({.type = kCommandStartRecording}, false);
    return;
  }
  // Finishes an earlier recording first. With no thread running, StopRec leaves rec_directory_
  // alone, so the directory just stored is still there for StartRecording.
  StopRec();
  StartRecording(*this);
}

}  // namespace media
