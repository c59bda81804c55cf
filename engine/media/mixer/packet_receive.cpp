// Decoding received audio packets into the participants' audio pipes.
#include "engine/media/mixer/packet_receive.h"

#include <ortp/ortp.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <span>

#include "engine/media/mixer/participant.h"
#include "engine/media/video/remote_video.h"

namespace media {
namespace {

constexpr int kHighestPipe = 1024;
// The most PCM one packet decodes to (80 ms of G.711, 1024 samples of G.722 at 8000 Hz).
constexpr std::size_t kMaxDecodedSamples = 2048;

}  // namespace

void on_new_audio_source(RtpSession* session) { rtp_event_handler(session, RtpEventType::kNewSource, nullptr); }

void on_new_video_source(RtpSession* session) { rtp_video_event_handler(session, RtpEventType::kNewSource, nullptr); }

void rtp_event_handler(RtpSession* session, RtpEventType type, msgb* packet) {
  if (type == RtpEventType::kPacket) {
    packet_print(session, packet);
  } else if (const auto* target = static_cast<const ReceiveTarget*>(rtp_session_get_data(session))) {
    gParticipants[target->slot].receive_fill = 0;
  }
  std::fflush(stdout);
}

void rtp_video_event_handler(RtpSession* session, RtpEventType type, msgb* /*packet*/) {
  if (type == RtpEventType::kNewSource) {
    if (auto* slot = static_cast<CParticipant*>(rtp_session_get_data(session))) {
      removeVideoGarbage(slot->video);
    }
  }
  std::fflush(stdout);
}

void packet_print(RtpSession* session, msgb* packet) {
  const auto* target = static_cast<const ReceiveTarget*>(rtp_session_get_data(session));
  if (target == nullptr || packet == nullptr) {
    return;
  }
  if (rtp_get_ssrc(packet) == rtp_session_get_send_ssrc(session)) {
    std::printf("ssrc\n");
    return;
  }
  const int fd = target->pipe_write_end;
  if (fd < 1 || fd > kHighestPipe) {
    std::printf("wrong mixer pipe = %d\n", fd);
    return;
  }
  CParticipant& slot = gParticipants[target->slot];
  if (!slot.codec || static_cast<int>(rtp_get_payload_type(packet)) != slot.codec->format().payload_type) {
    return;
  }
  unsigned char* payload = nullptr;
  const int length = rtp_get_payload(packet, &payload);
  if (length <= 0) {
    return;
  }
  std::array<std::int16_t, kMaxDecodedSamples> pcm;
  const std::size_t samples =
      slot.codec->decode(std::span<const std::uint8_t>(payload, static_cast<std::size_t>(length)), pcm);
  if (samples == 0) {
    return;
  }
  // The pipe is read by this same thread, so waiting for room cannot make any: a full pipe loses the packet now.
  const ssize_t written = ::write(fd, pcm.data(), samples * sizeof(std::int16_t));
  if (written <= 0) {
    std::printf("rtp_handler:ret <= 0,%d\n", written < 0 && errno == EAGAIN ? 0 : static_cast<int>(written));
  }
}

}  // namespace media
