// The sound-file player: preparing, starting, the stream's feed from the file, the end of the file, stopping.
#include "engine/media/sound/nsound.h"

#include <chrono>
#include <cstdio>
#include <thread>
#include <utility>

#include "engine/media/sound/audio_device_list.h"
#include "engine/media/sound/sound_volume.h"

namespace media {
namespace {

// Enough buffer for the server thread to keep a tone going; a key tone starts within this.
constexpr uint32_t kBufferBytes = 1600;
constexpr int kDeliveryWaits = 10;
constexpr auto kDeliveryWait = std::chrono::milliseconds(250);

void print_step_error(int status, int step) { std::printf("Error: %d ->  %s: %d\n", status, "nsound", step); }

}  // namespace

std::unique_ptr<NSound> NSound::initWithContentsOfFile(const std::filesystem::path& path, uint32_t device,
                                                       MainThread& main_thread) {
  auto connection = PulseConnection::shared();
  if (!connection) {
    print_step_error(-1, 1);
    return nullptr;
  }
  const auto output = NAudioDevice::InitWithDevId(device == 0 ? BuiltInDeviceID() : device, false);
  if (output.Id() == 0) {
    print_step_error(-PA_ERR_NOENTITY, 2);
    return nullptr;
  }
  auto reader = SoundFileReader::open(path);
  if (!reader) {
    print_step_error(-1, 3);
    return nullptr;
  }
  auto player = std::make_unique<NSound>(Token{}, main_thread, connection, std::move(reader));
  PulseConnection::Lock lock(*connection);
  player->stream_ = PulseStream::open(*connection, PulseStream::Direction::kPlayback, "sound file", output.ServerName(),
                                      kBufferBytes, on_request, player.get());
  if (!player->stream_) {
    print_step_error(-1, 4);
    return nullptr;
  }
  return player;
}

NSound::NSound(Token, MainThread& main_thread, std::shared_ptr<PulseConnection> connection,
               std::unique_ptr<SoundFileReader> reader)
    : main_thread_(main_thread),
      connection_(std::move(connection)),
      reader_(std::move(reader)),
      alive_(std::make_shared<NSound*>(this)) {}

NSound::~NSound() {
  alive_.reset();
  PulseConnection::Lock lock(*connection_);
  cancel_drain();
  stream_.reset();
}

uint32_t NSound::BuiltInDeviceID() {
  const auto devices = NAudioDeviceList::GetDeviceList(false);
  for (const auto& device : devices) {
    if (device.Default()) {
      return device.Id();
    }
  }
  return devices.empty() ? 0 : devices.back().Id();
}

void NSound::play() { playWithVolume(iCurrentVolume); }

bool NSound::playWithVolume(float volume) {
  PulseConnection::Lock lock(*connection_);
  cancel_drain();
  iUserStop = false;
  iStopped = 0;
  iIsPlaying = true;
  ++playing_;
  iCurrentVolume = volume;
  reader_->rewind();
  stream_->set_gain(file_volume_gain(volume));
  stream_->flush();
  const bool started = stream_->cork(false);
  // The server asked for data while the stream was idle; it does not ask again until it is given some.
  feed(stream_->get(), pa_stream_writable_size(stream_->get()));
  return started;
}

bool NSound::sync_play() {
  if (!playWithVolume(1.0f)) {
    return false;
  }
  for (int wait = 0; wait < kDeliveryWaits && iIsPlaying; ++wait) {
    std::this_thread::sleep_for(kDeliveryWait);
  }
  return !iIsPlaying;
}

void NSound::stop() {
  PulseConnection::Lock lock(*connection_);
  iUserStop = true;
  iIsPlaying = false;
  cancel_drain();
  stream_->cork(true);
  stream_->flush();
  iStopped = kStopped;
}

void NSound::on_request(pa_stream* stream, size_t bytes, void* self) {
  static_cast<NSound*>(self)->feed(stream, bytes);
}

// Gives the stream up to `bytes` of the file; the lock is held.
void NSound::feed(pa_stream* stream, size_t bytes) {
  while (iIsPlaying && bytes >= sizeof(int16_t)) {
    void* buffer = nullptr;
    size_t size = bytes;
    if (pa_stream_begin_write(stream, &buffer, &size) < 0 || !buffer) {
      return;
    }
    const size_t frames = std::min(size, bytes) / sizeof(int16_t);
    const size_t got = iUserStop ? 0 : reader_->read(static_cast<int16_t*>(buffer), frames);
    if (got == 0) {
      pa_stream_cancel_write(stream);
      end_of_data(stream);
      return;
    }
    pa_stream_write(stream, buffer, got * sizeof(int16_t), nullptr, 0, PA_SEEK_RELATIVE);
    bytes -= got * sizeof(int16_t);
  }
}

// Everything is written: once the server has played it out, the main thread hears of the end.
void NSound::end_of_data(pa_stream* stream) {
  iIsPlaying = false;
  if (iStopped == 0 && !iUserStop) {
    iStopped = kEndSeen;
    drain_ = pa_stream_drain(stream, on_drained, this);
  }
}

void NSound::on_drained(pa_stream*, int, void* self) {
  auto* player = static_cast<NSound*>(self);
  pa_operation_unref(std::exchange(player->drain_, nullptr));
  if (player->iUserStop) {
    return;
  }
  player->main_thread_.post([alive = std::weak_ptr<NSound*>(player->alive_), playing = player->playing_.load()] {
    if (auto owner = alive.lock()) {
      (*owner)->didFinishPlaying(playing);
    }
  });
}

void NSound::cancel_drain() {
  if (drain_) {
    pa_operation_cancel(drain_);
    pa_operation_unref(std::exchange(drain_, nullptr));
  }
}

// On the main thread. A stop() after the end was posted wins: nothing is reported then.
void NSound::didFinishPlaying(uint32_t playing) {
  {
    PulseConnection::Lock lock(*connection_);
    if (iUserStop || iStopped == kStopped || playing != playing_) {
      return;
    }
    stream_->cork(true);
    iStopped = kStopped;
  }
  if (iDelegate) {
    iDelegate->didFinishPlaying(*this);
  }
}

}  // namespace media
