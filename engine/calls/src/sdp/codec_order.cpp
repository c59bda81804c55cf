// The codec order texts and the codec part of an SDP offer.
#include "engine/calls/codec_order.h"

#include <array>
#include <cstring>
#include <string_view>

#include "engine/calls/phone_globals.h"
#include "engine/media/codec/audio_format.h"
#include "fields/bounded_text.h"
#include "sdp/sdp_lines.h"

namespace engine {
namespace {

// Holds the table of audio codecs and turns codec codes into the payload lists and rtpmap lines of
// an SDP offer. Lookups by code or number go through audio_payload_usable, so switching iLBC off
// hides it from them at once. The order texts are complete line endings, closed with CRLF, which
// InsertCodecSpecIntoBuffer can append directly. Table order also sets the order of the rtpmap
// lines.
constexpr std::array<audio_payload_entry, 6> kAudioPayloads{{
    {CODEC_PCMU, "0", "PCMU", "a=rtpmap:0 PCMU/8000"},
    {CODEC_PCMA, "8", "PCMA", "a=rtpmap:8 PCMA/8000"},
    {CODEC_GSM, "3", "GSM", "a=rtpmap:3 GSM/8000"},
    {CODEC_G726_32, "97", "G726-32", "a=rtpmap:97 G726-32/8000"},
    {CODEC_ILBC, "98", "iLBC", "a=rtpmap:98 iLBC/8000"},
    {CODEC_G722, "9", "G722", "a=rtpmap:9 G722/8000"},
}};

constexpr std::array<int, 6> kDefaultAudioOrder{CODEC_PCMU,    CODEC_PCMA, CODEC_GSM,
                                                CODEC_G726_32, CODEC_ILBC, CODEC_G722};
constexpr std::array<int, 2> kDefaultVideoOrder{VIDEO_CODEC_H263, VIDEO_CODEC_H264};

bool gIlbcSwitch = media::kIlbcAvailable;

}  // namespace

bool ilbc_switch() { return gIlbcSwitch; }
void set_ilbc_switch(bool on) { gIlbcSwitch = on; }

// The table comes unfiltered, iLBC included; a caller that may pick a dynamic entry has to ask
// audio_payload_usable itself.
std::span<const audio_payload_entry> audio_payload_table() { return kAudioPayloads; }

bool audio_payload_usable(const audio_payload_entry& entry) { return entry.code != CODEC_ILBC || gIlbcSwitch; }

const audio_payload_entry* audio_payload_for_code(int code) {
  for (const audio_payload_entry& entry : kAudioPayloads) {
    if (entry.code == code && audio_payload_usable(entry)) return &entry;
  }
  return nullptr;
}

// Compares text, not value: "8" finds PCMA, "08" finds nothing.
const audio_payload_entry* audio_payload_for_number(const char* payload) {
  if (payload == nullptr) return nullptr;
  for (const audio_payload_entry& entry : kAudioPayloads) {
    if (std::strcmp(entry.payload, payload) == 0 && audio_payload_usable(entry)) return &entry;
  }
  return nullptr;
}

// A chosen codec that is unknown or switched off reads as 0, so iLBC chosen while its switch is
// off does not stay in force.
int effective_audio_codec() { return audio_payload_for_code(currentCodec) != nullptr ? currentCodec : 0; }

// Codes without a usable entry are skipped and 101 closes the list: PCMU then GSM gives "0 3
// 101\r\n", and an empty span gives "101\r\n".
std::string CodecForOrder(std::span<const int> codes) {
  std::string text;
  for (int code : codes) {
    if (const audio_payload_entry* entry = audio_payload_for_code(code)) text.append(entry->payload).append(" ");
  }
  return text + "101\r\n";
}

std::string default_audio_codec_order() { return CodecForOrder(kDefaultAudioOrder); }

// H.263 has the fixed number 34, while H.264 takes the number passed in: with 99 the default order
// gives "34 99 \r\n".
std::string getVideoCodecOrder(std::span<const int> codes, int h264_payload) {
  std::string text;
  for (int code : codes) {
    if (code == VIDEO_CODEC_H263) text += "34 ";
    if (code == VIDEO_CODEC_H264) text += std::to_string(h264_payload) + " ";
  }
  return text + "\r\n";
}

std::string default_video_codec_order(int h264_payload) { return getVideoCodecOrder(kDefaultVideoOrder, h264_payload); }

// Appends to the text already in buffer, which must be null-terminated and kSdpTextSize bytes
// long. With PCMA in force the list is "8 101" with PCMA's rtpmap alone; otherwise the order text
// is followed by the rtpmap of each usable codec.
void InsertCodecSpecIntoBuffer(char* buffer, const char* order, int sendrecv) {
  if (buffer == nullptr) return;
  const auto append = [buffer](std::string_view text) { append_cut(buffer, kSdpTextSize, text); };
  if (const audio_payload_entry* entry = audio_payload_for_code(effective_audio_codec())) {
    append(entry->payload);
    append(" 101\r\n");
    append(entry->rtpmap);
    append("\r\n");
  } else {
    // A given order must bring its own CRLF, as CodecForOrder's result does, because the rtpmap
    // lines follow without a separator.
    append(order != nullptr ? std::string(order) : default_audio_codec_order());
    for (const audio_payload_entry& offered : kAudioPayloads) {
      if (!audio_payload_usable(offered)) continue;
      append(offered.rtpmap);
      append("\r\n");
    }
  }
  append(kTelephoneEventLines);
  append(sendrecv != 0 ? kSendRecvLine : kSendOnlyLine);
}

}  // namespace engine
