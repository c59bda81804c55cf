// The call sound device: lifecycle, start and stop, the two stream callbacks, volume.
#include "engine/media/sound/sound_device.h"

#include <unistd.h>

#include <algorithm>
#include <array>

#include "engine/media/pipes/media_pipes.h"
#include "engine/media/settings/setting_keys.h"
#include "engine/media/sound/audio_device_list.h"
#include "engine/media/sound/sound_volume.h"

namespace media {
namespace {

// About 40 ms of playback buffer; capture arrives in 20 ms slices, the mixer's frame.
constexpr uint32_t kPlaybackBufferBytes = 640;
constexpr uint32_t kCaptureSliceBytes = 320;
// 4096 samples, or 512 ms of audio; anything beyond that stays in the pipe.
constexpr size_t kSpeakerDrainBytes = 8192;
const std::array<uint8_t, 4096> kSilence{};

// Stale speaker audio is dropped at start and stop: one non-blocking read.
void drain_speaker_pipe() {
  std::array<uint8_t, kSpeakerDrainBytes> garbage;
  if (pipedesc[kPipeRead] >= 0) {
    [[maybe_unused]] const auto dropped = ::read(pipedesc[kPipeRead], garbage.data(), garbage.size());
  }
}

}  // namespace

SoundDevice::SoundDevice(SoundPreferences& preferences)
    : preferences_(preferences), connection_(PulseConnection::shared()) {
  if (!connection_) {
    return;
  }
  PulseConnection::Lock lock(*connection_);
  // The listener runs on the server's thread with the lock held, so UpdateAudio() must neither
  // take the lock nor wait for the server.
  listener_ = connection_->add_device_listener([this] { preferences_.UpdateAudio(); });
}

SoundDevice::~SoundDevice() {
  if (!connection_) {
    return;
  }
  PulseConnection::Lock lock(*connection_);
  connection_->remove_device_listener(*listener_);
  // The streams are closed here rather than by the member destructors, which run after `lock` has
  // been released, while closing a stream requires it.
  close_streams();
}

void SoundDevice::CreateDefaultAU() {
  if (!connection_) {
    return;
  }
  PulseConnection::Lock lock(*connection_);
  // Must come before open(): the first playback request can arrive while open() is still waiting,
  // and it already renders from feed_.
  feed_.start_silence(SpeakerFeed::Clock::now());
  playback_ = PulseStream::open(*connection_, PulseStream::Direction::kPlayback, "call audio", "", kPlaybackBufferBytes,
                                on_playback_request, this);
}

void SoundDevice::TestDefaultAU() {
  if (!connection_) {
    return;
  }
  {
    // The inner scope releases the lock before the device selection below, whose operations must
    // not be called with it held.
    PulseConnection::Lock lock(*connection_);
    capture_ = PulseStream::open(*connection_, PulseStream::Direction::kRecord, "microphone", "", kCaptureSliceBytes,
                                 on_capture_ready, this);
  }
  SetInputDeviceAsCurrent(NAudioDeviceList::GetDevIdForName(true, preferences_.text_setting(setting::kInputN)));
  SetOutputDeviceAsCurrent(NAudioDeviceList::GetDevIdForName(false, preferences_.text_setting(setting::kOutputN)));
}

void SoundDevice::CloseDefaultAUButPipes() {
  // Comes before the lock because StopRendering() takes it itself.
  StopRendering();
  if (connection_) {
    PulseConnection::Lock lock(*connection_);
    close_streams();
  }
}

void SoundDevice::CloseDefaultAU() {
  // Closing the streams first ends their callbacks, so none of them uses a pipe descriptor while
  // it is being closed.
  CloseDefaultAUButPipes();
  close_pipe_pair(pipedesc);
  close_pipe_pair(soundFromMic);
}

// The caller holds the connection's lock. Resetting an empty pointer does nothing, so closing
// twice is harmless.
void SoundDevice::close_streams() {
  capture_.reset();
  playback_.reset();
}

int SoundDevice::StartRendering() {
  if (!connection_) {
    return -1;
  }
  // Done before locking, like any other public operation of this class.
  SetCurrentDevices(iInputDevice, iOutputDevice);
  PulseConnection::Lock lock(*connection_);
  // The playback callback uses feed_ too, so it is changed only under the lock.
  feed_.empty_carry();
  int status = 0;
  bool started = false;
  for (auto* stream : {capture_.get(), playback_.get()}) {
    // Missing streams and those already running are passed over. A second start therefore leaves
    // `started` false and does not cut audio waiting in the speaker pipe.
    if (stream && stream->corked()) {
      status = stream->cork(false) ? 0 : -1;
      started = true;
    }
  }
  if (started) {
    drain_speaker_pipe();
  }
  return status;
}

int SoundDevice::StopRendering() {
  if (!connection_) {
    return -1;
  }
  PulseConnection::Lock lock(*connection_);
  int status = 0;
  for (auto* stream : {capture_.get(), playback_.get()}) {
    if (stream && !stream->corked()) {
      status = stream->cork(true) ? 0 : -1;
    }
  }
  if (playback_) {
    // Corking only pauses the stream and keeps what the server has buffered; without the flush
    // that remainder, about 40 ms, would be heard at the next start.
    playback_->flush();
  }
  feed_.empty_carry();
  drain_speaker_pipe();
  return status;
}

bool SoundDevice::IsRunning(Unit unit) {
  if (!connection_) {
    return false;
  }
  PulseConnection::Lock lock(*connection_);
  const auto& stream = unit == Unit::kCapture ? capture_ : playback_;
  return stream && !stream->corked();
}

uint32_t SoundDevice::OutputCurrentDevice() {
  if (!connection_) {
    return 0;
  }
  PulseConnection::Lock lock(*connection_);
  if (!playback_ || playback_->device_index() == PA_INVALID_INDEX) {
    return 0;
  }
  return device_id_for_index(playback_->device_index());
}

void SoundDevice::SetVolume(double volume) { set_gain(stored_volume_gain(volume)); }

void SoundDevice::SetVolume2(int volume) { set_gain(slider_volume_gain(volume)); }

void SoundDevice::set_gain(double gain) {
  if (!connection_) {
    return;
  }
  PulseConnection::Lock lock(*connection_);
  if (playback_) {
    playback_->set_gain(gain);
  }
}

std::optional<std::chrono::microseconds> SoundDevice::Latency(Unit unit) {
  if (!connection_) {
    return std::nullopt;
  }
  PulseConnection::Lock lock(*connection_);
  const auto& stream = unit == Unit::kCapture ? capture_ : playback_;
  return stream ? stream->latency() : std::nullopt;
}

// The server wants `bytes` more of playback: audio from the speaker pipe, or silence.
void SoundDevice::on_playback_request(pa_stream* stream, size_t bytes, void* self) {
  auto* device = static_cast<SoundDevice*>(self);
  // The server may offer a smaller buffer than asked for, so the request is filled in several
  // rounds.
  while (bytes > 0) {
    void* buffer = nullptr;
    size_t size = bytes;
    if (pa_stream_begin_write(stream, &buffer, &size) < 0 || !buffer) {
      return;
    }
    // The offered buffer may also be larger than the request, hence the minimum. Clearing the
    // lowest bit keeps whole 16-bit samples: 321 becomes 320, and 1 becomes 0.
    size = std::min(size, bytes) & ~size_t{1};
    if (size == 0) {
      // A buffer obtained by pa_stream_begin_write must be written or cancelled. Returning here
      // also ends the loop when a single odd byte is left over.
      pa_stream_cancel_write(stream);
      return;
    }
    device->feed_.render(pipedesc[kPipeRead], static_cast<uint8_t*>(buffer), size, SpeakerFeed::Clock::now());
    // Hands the buffer back to the library, so it must not be touched afterwards. `size` is at
    // most `bytes`, so the subtraction below cannot wrap.
    pa_stream_write(stream, buffer, size, nullptr, 0, PA_SEEK_RELATIVE);
    bytes -= size;
  }
}

// Captured audio is waiting: each piece goes into the microphone pipe.
void SoundDevice::on_capture_ready(pa_stream* stream, size_t, void* self) {
  auto* device = static_cast<SoundDevice*>(self);
  while (pa_stream_readable_size(stream) > 0) {
    const void* data = nullptr;
    size_t bytes = 0;
    // Zero bytes means nothing is queued, and then there is nothing to drop. Null data with a
    // nonzero length is a hole, which write_microphone() fills and which must be dropped like real
    // audio.
    if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) {
      return;
    }
    // Must come before the drop, which ends the validity of `data`.
    device->write_microphone(data, bytes);
    pa_stream_drop(stream);
  }
}

// One non-blocking write per piece; a full pipe drops it, a closed one takes nothing. A hole in the stream (no data)
// counts as silence.
void SoundDevice::write_microphone(const void* data, size_t bytes) {
  const int fd = soundFromMic[kPipeWrite];
  if (fd < 0) {
    return;
  }
  // The mute flag is read anew for each piece. Muted pieces and holes go on as zeros of equal
  // length, so the reader of the pipe still gets audio at the usual rate.
  if (data && !iMute) {
    [[maybe_unused]] const auto written = ::write(fd, data, bytes);
    return;
  }
  // A long piece is split to fit kSilence: 10000 bytes go out as 4096, 4096 and 1808. `left`
  // shrinks whether or not the pipe accepted the write, so a full pipe cannot keep the server's
  // thread in this loop.
  for (size_t left = bytes; left > 0;) {
    const size_t piece = std::min(left, kSilence.size());
    [[maybe_unused]] const auto written = ::write(fd, kSilence.data(), piece);
    left -= piece;
  }
}

}  // namespace media
