// One answer line per offer line: the audio and video sections, and port 0 for a line not answered.
#include "sdp/sdp_answer_text.h"

#include <strings.h>

#include <cstdio>

#include "common/osip_list_range.h"
#include "engine/calls/codec_order.h"
#include "engine/calls/phone_globals.h"
#include "engine/calls/sdp.h"
#include "sdp/sdp_lines.h"
#include "sdp/sdp_media_scan.h"

namespace engine {
namespace {

// Builds the text of an SDP answer: session_part gives the session lines, and media_answers walks
// the offer's media lines in order. Audio and video sections get their payloads from
// retrive_payload_types, and lines of other kinds are refused with port 0. The plan is input and
// stays unchanged; the outcome carries back whether audio failed, whether video was answered and
// with which codec.
bool media_is(const sdp_media_t* media, const char* kind) {
  return media->m_media != nullptr && strcasecmp(media->m_media, kind) == 0;
}

// Needs a non-null m_media; both sections get here after media_is has checked it.
std::string media_line_start(const sdp_media_t* media, int port) {
  return std::string("m=") + media->m_media + " " + std::to_string(port) + " RTP/AVP ";
}

// Refuses the line (RFC 3264): port 0 and the offer's first payload.
std::string rejected_line(const sdp_media_t* media) {
  // The offer's own media kind and protocol are repeated, so a video line offering 34 and 99 over
  // RTP/AVP becomes "m=video 0 RTP/AVP 34".
  std::string line = std::string("m=") + (media->m_media != nullptr ? media->m_media : "") + " 0 " +
                     (media->m_proto != nullptr ? media->m_proto : "RTP/AVP");
  for (const char* payload : sipua::elements_of<char>(&media->m_payloads)) {
    line.append(" ").append(payload);
    break;
  }
  return line + "\r\n";
}

// The static payloads of the list with the table's rtpmap lines (0, 8, 3, 9), then the offer's lines of the dynamic
// ones, so that every payload has one line.
std::string audio_rtpmap_lines(const char* payloads, const char* collected) {
  std::string lines;
  for (const audio_payload_entry& entry : audio_payload_table()) {
    // Negotiation copies no rtpmap for a static number, so adding the table's line here does not
    // double one. With payloads "0 97 " the PCMU line comes from the table and the line for 97
    // from collected.
    if (is_static_payload(entry.payload) && list_holds(payloads, entry.payload))
      lines.append(entry.rtpmap).append("\r\n");
  }
  return lines + collected;
}

std::string audio_section(const sdp_media_t* media, const answer_plan& plan, answer_outcome& outcome) {
  char payloads[kPayloadTextSize];
  char rtpmaps[kRtpmapTextSize];
  if (retrive_payload_types(media, payloads, rtpmaps, 0, 0, nullptr, nullptr, plan.audio_order, plan.video_order) !=
      0) {
    // No common audio codec fails the whole answer: media_answers sees this flag and returns empty
    // text, dropping sections already built.
    outcome.audio_failed = true;
    return {};
  }
  if (!plan.telephone_event) {
    // Payloads are collected with first_match 0, so each is followed by a space, as in "0 8 ".
    // That space is trimmed here, whereas the telephone-event form below uses it to separate 101.
    std::string list = payloads;
    while (!list.empty() && list.back() == ' ') list.pop_back();
    return media_line_start(media, plan.audio_port) + list + "\r\n" + audio_rtpmap_lines(payloads, rtpmaps) +
           plan.direction_line;
  }
  return media_line_start(media, plan.audio_port) + payloads + "101\r\n" + audio_rtpmap_lines(payloads, rtpmaps) +
         kTelephoneEventLines + plan.direction_line;
}

std::string video_section(const sdp_media_t* media, const answer_plan& plan, answer_outcome& outcome) {
  char payloads[kPayloadTextSize];
  char rtpmaps[kRtpmapTextSize];
  int h264 = 0;
  if (retrive_payload_types(media, payloads, rtpmaps, 0, 1, &h264, nullptr, plan.audio_order, plan.video_order) != 0) {
    // Unlike audio, video without a common codec costs just its own line, and the call can go on
    // without it.
    return rejected_line(media);
  }
  std::string text = media_line_start(media, plan.video_port) + payloads + "\r\n" + rtpmaps;
  if (list_holds(payloads, "34")) {
    text += kH263FormatLine;
    outcome.video_codec = VIDEO_CODEC_H263;
  }
  // h264 is the first H.264 number in the offer even when it was not accepted, so the list is
  // checked too: with H.263 fixed and 34 and 99 offered, h264 is 99 but payloads holds just "34 ".
  // When both codecs are accepted, H.264 is the one reported, as it is set last.
  if (h264 > 0 && list_holds(payloads, std::to_string(h264).c_str())) {
    char lines[128];
    std::snprintf(lines, sizeof lines, kH264FormatLines, h264);
    text += lines;
    outcome.video_codec = VIDEO_CODEC_H264;
  }
  outcome.video_answered = true;
  return text + plan.direction_line;
}

}  // namespace

// The address serves as both origin and connection address, and "t=0 0" means a session without
// time limits. Text beyond 511 characters is cut.
std::string session_part(int session_id, int version, const char* address) {
  char text[512];
  std::snprintf(text, sizeof text, "v=0\r\no=Tavrinolex %d %d IN IP4 %s\r\ns=conversation\r\nc=IN IP4 %s\r\nt=0 0\r\n",
                session_id, version, address, address);
  return text;
}

std::string media_answers(const sdp_message_t* offer, const answer_plan& plan, answer_outcome& outcome) {
  std::string text;
  bool answered = false;
  for (const sdp_media_t* media : sipua::elements_of<sdp_media_t>(&offer->m_medias)) {
    if (media_is(media, "audio")) {
      text += audio_section(media, plan, outcome);
      if (outcome.audio_failed) return {};
      answered = true;
    } else if (media_is(media, "video") && plan.omit_video) {
      continue;
    } else if (media_is(media, "video") && plan.answer_video) {
      text += video_section(media, plan, outcome);
      // A refused video line leaves answered as it was, so an earlier audio answer still counts.
      answered = answered || outcome.video_answered;
    } else {
      text += rejected_line(media);
    }
  }
  // With nothing answered, the direction line goes ahead of the refused media lines, where SDP
  // reads it as applying to the session.
  if (!answered) return (plan.telephone_event ? kTelephoneEventLines : "") + std::string(plan.direction_line) + text;
  return text;
}

}  // namespace engine
