// The media engine: CConference starts and stops the mixer thread and talks to it through the command pipe
// (gPipeToMixer) and the reply pipe (gPipeFromMixer) only. Everything of a call's media (its participant slot, RTP
// sessions, pipes, buffers, codecs) belongs to the mixer thread.
//
// Every operation runs on the main thread, never with the SIP stack's lock required. The engine does not own the call
// records it is handed; the record must stay valid while the call is a participant. The mixer thread shares only the
// speaker-mute and echo flags (atomics) and the recorder field with the main thread.
#pragma once

#include <pthread.h>
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "engine/media/call_record.h"
#include "engine/media/mixer/echo_canceller.h"

namespace media {

class CCallRecorder;

enum CommandType : std::int32_t {
  kCommandAddParticipant = 1,
  kCommandRemoveParticipant = 2,
  kCommandRemoveAllParticipants = 3,
  kCommandStopThread = 4,
  kCommandQueueDTMF = 5,
  kCommandStartRecording = 6,
  kCommandStopRecording = 7,
  kCommandAddVideo = 10,
};

// One command, written whole to the command pipe and read whole by the mixer (well below PIPE_BUF, so one write).
struct CPackage {
  std::int32_t type = 0;
  std::uint32_t sequence = 0;          // echoed by the reply, so a late reply is never taken for the next command's
  call* call_record = nullptr;         // types 1, 2, 10
  std::int32_t audio_port_or_key = 0;  // type 1: local audio port; type 5: the DTMF event code
  std::int32_t video_port = 0;         // types 1 and 10: local video port, 0 for none
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t format = 0;
  void* frame = nullptr;  // a video frame record of the video code
};

// The mixer's answer to every command: the slots holding an audio session afterwards.
struct CReply {
  std::uint32_t sequence = 0;
  std::int32_t participants = 0;
};

class CConference {
 public:
  CConference();
  // Finishes a recording, removes every participant and stops the thread.
  ~CConference();
  CConference(const CConference&) = delete;
  CConference& operator=(const CConference&) = delete;

  // Sends type 3 and waits at most 2 s; the count, or -1 without a reply; 0 when no thread runs.
  int RemoveAllParticipants();
  // Nothing without a thread; else type 4, at most 2 s for the reply, join, and the echo canceller goes.
  void StopMixerThread();
  // Slots holding an audio session, as the mixer thread last published it.
  int ParticipantsNumber() const;
  // Opens the video codecs, starts the thread when none runs and sets up the call's participant; returns the count
  // after it, or -1 when the thread could not start. The call record must outlive the participant.
  int AddParticipant(call* call_record, int local_audio_port, int local_video_port);
  // Nothing when a thread runs; else a fresh echo canceller and the thread. False when the thread cannot start.
  bool StartMixerThread();
  // Type 10 (video on an existing participant); at most 2 s. Nothing for a null call. The count, or -1.
  int AddVideo(call* call_record, int local_video_port);
  // Waits at most 2 s for `fd` to become readable, then reads up to `size` bytes; the read's result, or -1.
  static ssize_t read_sense(int fd, void* buffer, std::size_t size);
  // Type 2, at most 2 s (no reply counts as 0); clears the call's sessions; stops the thread at 0. 0 for a null call.
  int RemoveParticipant(call* call_record);
  // Queues an RFC 2833 event code for the mixer; dropped when no thread runs.
  void SendDTMF(std::uint8_t key);
  // Ends the recording: through the mixer while it runs, else at once.
  void StopRec();
  // Starts a recording in `directory` (nothing for null): through the mixer while it runs, else at once.
  void StartRec(int format, const char* directory);

  // False also for a thread that ended without command 4 (the sound stopped under it) and is not joined yet.
  bool running() const { return mixer_thread_.has_value() && !mixer_ended_; }

  // Made and finished only through recording_hooks.h. Written by the mixer thread while it runs.
  std::unique_ptr<CCallRecorder> recorder_;
  std::atomic<bool> speaker_mute_ = false;
  std::atomic<bool> echo_cancellation_ = false;
  bool iDefaultEC = false;  // written by the sound control; not read here
  int rec_format_ = -1;
  std::optional<std::string> rec_directory_;
  // Where the tone files that sendonly calls are sent live; set before the first AddParticipant.
  std::filesystem::path tones_folder_;
  // Exists while the mixer thread runs; used by the mixer thread alone.
  std::unique_ptr<EchoCanceller> echo_canceller_;

 private:
  // Writes the command and reads its reply: without a time bound while the thread lives, or at most 2 s. The count,
  // or -1.
  int exchange(CPackage command, bool bounded);
  // Waits for a reply for as long as the thread lives; false when it ended first.
  bool wait_reply_while_running() const;
  // Joins a thread that ended or was told to end, and drops its echo canceller.
  void JoinMixerThread();
  static void* RunMixer(void* engine);

  std::optional<pthread_t> mixer_thread_;
  std::atomic<bool> mixer_ended_ = false;  // set by the thread as it ends
  std::uint32_t next_sequence_ = 1;
};

}  // namespace media
