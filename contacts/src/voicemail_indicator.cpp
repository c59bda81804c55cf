/*
 * Reads a message-summary body into a waiting flag and an optional voice line, then passes them on
 * to the dock state and the properties. Parsing moves one offset forward, so the voice line is
 * searched only after the waiting value.
 */
#include "contacts/voicemail_indicator.h"

#include "contacts/number_match.h"

namespace contacts {

namespace {

constexpr qsizetype kLongestVoiceMessage = 64;

qsizetype SkipBlanks(const QByteArray& body, qsizetype at) {
  while (at < body.size() && (body[at] == ' ' || body[at] == '\t' || body[at] == '\r' || body[at] == '\n')) ++at;
  return at;
}

qsizetype LineEnd(const QByteArray& body, qsizetype at) {
  const qsizetype end = body.indexOf('\r', at);
  return end < 0 ? body.size() : end;
}

qsizetype Find(const QByteArray& body, const QByteArray& text, qsizetype from) {
  // Lower-casing keeps the byte count, so the index found is valid in the original body too.
  return body.toLower().indexOf(text.toLower(), from);
}

}  // namespace

MessageSummary ParseMessageSummary(const QByteArray& body) {
  MessageSummary summary;
  qsizetype at = SkipBlanks(body, 0);
  const QByteArray waiting = "Messages-Waiting:";
  if (const qsizetype found = Find(body, waiting, at); found >= 0) {
    at = SkipBlanks(body, found + waiting.size());
    // With nothing after the header name, waiting keeps its default of true.
    if (at < body.size()) {
      const qsizetype end = LineEnd(body, at);
      summary.waiting = body.mid(at, end - at).toLower().contains("yes");
      at = SkipBlanks(body, end);
    }
  }
  const qsizetype voice = Find(body, "Voice-Message:", at);
  if (voice > at) {
    // The cut counts the header name as well and precedes the escaping in Show, so no HTML entity
    // is split.
    const QByteArray line = body.mid(voice, LineEnd(body, voice) - voice).left(kLongestVoiceMessage);
    summary.voice_message = PlainText(QString::fromLatin1(line));
  }
  return summary;
}

VoicemailIndicator::VoicemailIndicator(phone::HistoryWindow* window, QObject* parent)
    : QObject(parent), window_(window) {}

void VoicemailIndicator::Show(const QByteArray& body) {
  if (body.isEmpty()) return;
  const MessageSummary summary = ParseMessageSummary(body);
  waiting_ = summary.waiting;
  // A summary without a voice line leaves the previous tool tip in place.
  if (summary.voice_message) tool_tip_ = summary.voice_message->toHtmlEscaped();
  if (window_ != nullptr) {
    if (waiting_)
      window_->AddDockState(kVoicemailDockBit);
    else
      window_->RemoveDockState(kVoicemailDockBit);
  }
  // Emitted last, so slots read the new values, and also when neither value differs from before.
  emit changed();
}

}  // namespace contacts
