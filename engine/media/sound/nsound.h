#pragma once

// NSound plays one sound file (ring tones, tone files, key tones) on a chosen output device, with a volume, and tells
// its delegate on the main thread when the whole file has been played.
//
// Operations run on the main thread and must not be called with the sound connection's lock held. The stream's
// callbacks run on the sound server's thread; the end of a file reaches the main thread through MainThread::post.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "engine/media/sound/pulse_connection.h"
#include "engine/media/sound/pulse_stream.h"
#include "engine/media/sound/sound_file_reader.h"
#include "engine/media/sound/sound_host.h"

namespace media {

class NSound;

class NSoundDelegate {
 public:
  virtual ~NSoundDelegate() = default;
  // The file has been played to its end (never after stop()). Runs on the main thread; may destroy the sender.
  virtual void didFinishPlaying(NSound& sender) = 0;
};

class NSound {
  struct Token {
    explicit Token() = default;
  };

 public:
  // Prepares `path` for playing on output device `device` (0: the built-in output); does not start it. Null when
  // anything fails, the failed step printed as "Error: <status> ->  <module>: <step>". `main_thread` must outlive
  // the player.
  static std::unique_ptr<NSound> initWithContentsOfFile(const std::filesystem::path& path, uint32_t device,
                                                        MainThread& main_thread);

  NSound(Token, MainThread& main_thread, std::shared_ptr<PulseConnection> connection,
         std::unique_ptr<SoundFileReader> reader);
  // Stops and closes the stream; a finish already posted is dropped.
  ~NSound();
  NSound(const NSound&) = delete;
  NSound& operator=(const NSound&) = delete;

  // The machine's built-in output: the server's default output device, else the last one listed; 0 when none.
  static uint32_t BuiltInDeviceID();

  // playWithVolume() with the volume of the last start (1.0 at first).
  void play();
  // Starts from the first sample with gain `volume` x 0.015 (15 gives 0.225, 100 gives 1.5). True when it started.
  bool playWithVolume(float volume);
  // playWithVolume(1.0), then waits while the file is still being handed to the server, at most 10 times 250 ms.
  // True when the whole file was handed over (or the player was stopped meanwhile); false when it did not start or
  // the wait gave up.
  bool sync_play();
  // Stops at once; the delegate hears nothing of this playing.
  void stop();
  // Not stopped (the end of the file seen by the main thread counts as stopped).
  bool isPlaying() const { return iStopped.load() != kStopped; }
  // Not owned; null for none.
  void setDelegate(NSoundDelegate* delegate) { iDelegate = delegate; }
  float CurrentVolume() const { return iCurrentVolume; }

 private:
  static constexpr int kEndSeen = 1;
  static constexpr int kStopped = 2;

  static void on_request(pa_stream* stream, size_t bytes, void* self);
  static void on_drained(pa_stream* stream, int success, void* self);
  void feed(pa_stream* stream, size_t bytes);
  void end_of_data(pa_stream* stream);
  void cancel_drain();
  void didFinishPlaying(uint32_t playing);

  MainThread& main_thread_;
  std::shared_ptr<PulseConnection> connection_;
  std::unique_ptr<SoundFileReader> reader_;
  std::unique_ptr<PulseStream> stream_;
  NSoundDelegate* iDelegate = nullptr;
  float iCurrentVolume = 1.0f;
  // Shared with the server thread, which changes them with the connection's lock held.
  std::atomic<bool> iUserStop = false;
  std::atomic<bool> iIsPlaying = false;
  std::atomic<int> iStopped = 0;
  pa_operation* drain_ = nullptr;
  // Counts the starts, so that the end of an earlier playing is not taken for the end of this one.
  std::atomic<uint32_t> playing_ = 0;
  // Posted finishes hold a weak copy and do nothing once the player is gone.
  std::shared_ptr<NSound*> alive_;
};

}  // namespace media
