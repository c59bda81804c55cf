// The codec order texts that the SDP code reads, and the codec part of an SDP offer.
//
// An audio order text is the payload numbers of the account's codec order, each followed by a blank, then "101" and
// CR LF ("0 8 3 97 9 101\r\n"); a video order text is "34" for H.263 and the H.264 payload for H.264, each followed
// by a blank, then CR LF. While no iLBC encoder is built (media::kIlbcAvailable), iLBC (98) is in neither.
// Ownership: the texts returned are the caller's. Locks: none.
#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace engine {

// SDP texts are built in buffers of this size.
inline constexpr std::size_t kSdpTextSize = 4096;

// One audio codec of the offers and answers: its code, payload number and rtpmap line (without CR LF).
struct audio_payload_entry {
  int code;
  const char* payload;
  const char* encoding;  // the rtpmap's encoding name
  const char* rtpmap;
};

// The entry of a code; null for codes without a payload (0, 6, unknown) and for iLBC while its switch is off.
const audio_payload_entry* audio_payload_for_code(int code);
// The entry whose payload number is the text; null as above.
const audio_payload_entry* audio_payload_for_number(const char* payload);
// Every entry, in the order of an offer's rtpmap lines: 0, 8, 3, 97, 98, 9 (usable or not).
std::span<const audio_payload_entry> audio_payload_table();
// False for iLBC while its switch is off.
bool audio_payload_usable(const audio_payload_entry& entry);

// The iLBC switch: media::kIlbcAvailable, which tests may override (set_ilbc_switch, before any call is set up).
bool ilbc_switch();
void set_ilbc_switch(bool on);

// currentCodec when it names one usable codec (1 to 5 and 7, 5 only while iLBC is available), else 0: follow the
// order.
int effective_audio_codec();

// The audio order text of the codes of an account's order (other codes add nothing).
std::string CodecForOrder(std::span<const int> codes);
// The default audio order (PCMU, PCMA, GSM, G726-32, iLBC, G722) as an order text.
std::string default_audio_codec_order();
// The video order text of the codes (1 H.263, 2 H.264 with the given payload number; others add nothing).
std::string getVideoCodecOrder(std::span<const int> codes, int h264_payload);
// The default video order (H.263, H.264) as an order text.
std::string default_video_codec_order(int h264_payload);

// Appends the codec part of an offer to an SDP text in a buffer of kSdpTextSize bytes that ends with an audio line
// up to "RTP/AVP ": by currentCodec one payload and " 101", or the order text (null: the default order) with the
// rtpmap lines of every offered codec; then the telephone-event lines and "a=sendrecv" (flag set) or "a=sendonly".
// What does not fit in the buffer is left out; the text stays terminated.
void InsertCodecSpecIntoBuffer(char* buffer, const char* order, int sendrecv);

}  // namespace engine
