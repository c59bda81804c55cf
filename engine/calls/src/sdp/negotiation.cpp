// Matching an offer's media line against the account's codec choice and codec order.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/osip_list_range.h"
#include "engine/calls/codec_order.h"
#include "engine/calls/phone_globals.h"
#include "engine/calls/sdp.h"
#include "fields/bounded_text.h"
#include "sdp/sdp_media_scan.h"

namespace engine {
namespace {

// The codec of an audio payload: a static number by its number alone, a dynamic one by its rtpmap's encoding name.
const audio_payload_entry* audio_entry_of(const char* payload, const sdp_attribute_t* rtpmap) {
  if (is_static_payload(payload)) {
    const audio_payload_entry* entry = audio_payload_for_number(payload);
    return entry != nullptr && is_static_payload(entry->payload) ? entry : nullptr;
  }
  std::string_view name = encoding_name(rtpmap);
  for (const audio_payload_entry& entry : audio_payload_table()) {
    if (!is_static_payload(entry.payload) && audio_payload_usable(entry) && equals_without_case(name, entry.encoding)) {
      return &entry;
    }
  }
  return nullptr;
}

// The outputs being filled: a payload goes in only together with its rtpmap line, and only when both fit.
struct payload_outputs {
  char* payloads;
  char* rtpmaps;
  bool first_match;

  // The rtpmap (null: none to copy) is copied when its value holds the pattern, which it does for every caller.
  bool add(const char* payload, const sdp_attribute_t* rtpmap, const char* pattern) {
    std::string entry = first_match ? std::string(payload) : std::string(payload) + " ";
    if (std::strlen(payloads) + entry.size() + 1 > kPayloadTextSize) return false;
    if (rtpmaps != nullptr && rtpmap != nullptr && examine_attributes(rtpmap, pattern, rtpmaps, kRtpmapTextSize) != 0) {
      return false;
    }
    return append_whole(payloads, kPayloadTextSize, entry);
  }
};

// One audio payload; true when the scan ends here.
bool negotiate_audio_payload(const sdp_media_t* media, const char* payload, const std::vector<std::string>& order,
                             payload_outputs& outputs) {
  const sdp_attribute_t* rtpmap = rtpmap_of(media, payload);
  const audio_payload_entry* entry = audio_entry_of(payload, rtpmap);
  if (entry == nullptr) return false;
  int codec = effective_audio_codec();
  bool matches = codec != CODEC_FOLLOW_ORDER ? entry->code == codec
                                             : std::find(order.begin(), order.end(), entry->payload) != order.end();
  if (!matches) return false;
  // Dynamic payloads carry the offer's own rtpmap line, with the number the offer gave them.
  bool added = outputs.add(payload, is_static_payload(payload) ? nullptr : rtpmap, entry->encoding);
  return added && (codec != CODEC_FOLLOW_ORDER || outputs.first_match);
}

struct video_scan {
  bool h264_seen = false;
  long h264 = 0;
  bool h263_1998_seen = false;
};

// One video payload; true when the scan ends here.
bool negotiate_video_payload(const sdp_media_t* media, const char* payload, const char* video_order, video_scan& scan,
                             int* h264_payload, int* h263_1998_payload, payload_outputs& outputs) {
  const sdp_attribute_t* rtpmap = rtpmap_of(media, payload);
  std::string_view name = encoding_name(rtpmap);
  long number = payload_number(payload);
  bool is_h264 = equals_without_case(name, "H264") && number >= 0;
  if (is_h264 && !scan.h264_seen) {
    scan.h264_seen = true;
    scan.h264 = number;
    if (h264_payload != nullptr) *h264_payload = static_cast<int>(number);
  }
  if (equals_without_case(name, "h263-1998") && number >= 0 && !scan.h263_1998_seen) {
    scan.h263_1998_seen = true;
    if (h263_1998_payload != nullptr) *h263_1998_payload = static_cast<int>(number);
  }
  bool is_h263 = std::strcmp(payload, "34") == 0;
  bool fixed = currentVideoCodec == VIDEO_CODEC_H263 || currentVideoCodec == VIDEO_CODEC_H264;
  bool matches = false;
  if (currentVideoCodec == VIDEO_CODEC_H264)
    matches = is_h264;
  else if (currentVideoCodec == VIDEO_CODEC_H263)
    matches = is_h263;
  else
    matches = order_has_token(video_order) && ((is_h264 && number == scan.h264) || is_h263);
  if (!matches) return false;
  bool added = outputs.add(payload, rtpmap, payload);
  return added && (fixed || outputs.first_match);
}

}  // namespace

int retrive_payload_types(const sdp_media_t* media, char* payloads, char* rtpmaps, int first_match, int video,
                          int* h264_payload, int* h263_1998_payload, const char* audio_order, const char* video_order) {
  if (audio_order == nullptr) std::printf("codecOrder = NULL\n");
  if (h264_payload != nullptr) *h264_payload = 0;
  if (media == nullptr || payloads == nullptr) return -1;
  payloads[0] = '\0';
  if (rtpmaps != nullptr) rtpmaps[0] = '\0';
  payload_outputs outputs{payloads, rtpmaps, first_match != 0};
  const std::vector<std::string> order = order_tokens(audio_order);
  video_scan scan;
  for (const char* payload : sipua::elements_of<char>(&media->m_payloads)) {
    if (payload == nullptr) continue;
    bool done = video != 0 ? negotiate_video_payload(media, payload, video_order, scan, h264_payload, h263_1998_payload,
                                                     outputs)
                           : negotiate_audio_payload(media, payload, order, outputs);
    if (done) break;
  }
  return payloads[0] != '\0' ? 0 : -1;
}

int examine_attributes(const sdp_attribute_t* attribute, const char* pattern, char* output, std::size_t output_size) {
  if (attribute == nullptr || pattern == nullptr || output == nullptr) return -1;
  if (attribute->a_att_field == nullptr || std::strcmp(attribute->a_att_field, "rtpmap") != 0) return -1;
  if (attribute->a_att_value == nullptr || strcasestr(attribute->a_att_value, pattern) == nullptr) return -1;
  return append_whole(output, output_size, attribute_line(attribute)) ? 0 : -1;
}

}  // namespace engine
