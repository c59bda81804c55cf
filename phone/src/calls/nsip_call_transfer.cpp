// NSIPCallActions, NSIP(_calls): the start of an attended or blind transfer, DTMF, mute and the codec shown on a
// line.
#include <iterator>

#include "engine/calls/call_handlers.h"
#include "engine/calls/calls.h"
#include "engine/calls/phone_globals.h"
#include "phone/line_keys.h"
#include "phone/nlines.h"
#include "phone/nsip.h"
#include "phone/nsip_call_actions.h"
#include "phone/nsip_commands.h"
#include "support/notice_texts.h"

namespace phone {

namespace {

// Written to the same ext_mode field that the transfer machine reads, so both values must agree
// with its modes 1 and 2.
constexpr int kTransferred = 1;
constexpr int kConsultationReserved = 2;

struct CodecName {
  int code;
  const char* text;
};

// The texts of the negotiated codec; any other payload shows nothing.
constexpr CodecName kCodecNames[] = {
    {engine::CODEC_FOLLOW_ORDER, "N/A"}, {engine::CODEC_PCMU, "PCMU"},    {engine::CODEC_PCMA, "PCMA"},
    {engine::CODEC_GSM, "GSM"},          {engine::CODEC_G726_32, "G726"}, {engine::CODEC_ILBC, "iLBC"},
    {engine::CODEC_G722, "G722"},
};
// Stops the build when a codec is added or dropped without adjusting the count.
static_assert(std::size(kCodecNames) == 7);

QString codec_name(int code) {
  for (const CodecName& entry : kCodecNames) {
    if (entry.code == code) return QString::fromLatin1(entry.text);
  }
  return QString();
}

}  // namespace

// Serves two presses. The first, with no mode set, marks this call and reserves a record for the
// consultation call; a later one, with a mode set, passes a null event to CallTransferManagement,
// which acts only once the consultation call is up.
bool NSIPCallActions::TransferCall(NLine& line) {
  call* record = engine::call_locate_call_by_cid(line.callId());
  if (record == nullptr) return false;
  if (record->ext_mode != 0)
    return seams_.transfer != nullptr && seams_.transfer->CallTransferManagement(nullptr, line);
  NLine* dial_line = lines_ != nullptr ? lines_->GetDialLine() : nullptr;
  if (dial_line == nullptr) return false;
  if (line.callId() <= 0 || (record->slot_state != engine::SLOT_ACTIVE && record->slot_state != engine::SLOT_ON_HOLD))
    return false;
  // Only with a record for the consultation call: a call left in mode 1 is neither heard nor sent the microphone.
  const int free_slot = engine::call_find_empty_call();
  if (free_slot < 0) return false;
  // Both modes are set together and after the last check, so a false return leaves no call half in
  // a transfer.
  record->ext_mode = kTransferred;
  engine::calls[free_slot].ext_mode = kConsultationReserved;
  dial_line->setMsg(platform::TextFor(NoticeTexts(), "TransfHelp"));
  dial_line->SetTimeToClear(kTransferHelpSeconds);
  return true;
}

bool NSIPCallActions::BlindConnection(NLine& target, NLine& transferred) {
  call* record = engine::call_locate_call_by_cid(transferred.callId());
  if (record == nullptr) return false;
  // With mode 0, CallTransferManagement ignores this call's later events, so the attended transfer
  // does not interfere with the blind one.
  record->ext_mode = 0;
  NSIPCommands::BlindConnection(&target, &transferred);
  return false;
}

void NSIPCallActions::SendDTMF(char16_t character, NLine& line) { NSIPCommands::SendDTMF(character, &line); }

// True only when the state really changed; the notification is sent in that case alone, so
// repeating the same value is silent.
bool NSIPCallActions::Mute(bool mute) {
  engine::NPhone* phone = manager_.Phone();
  media::SoundDevice* device = phone != nullptr ? phone->SoundDevice() : nullptr;
  if (device == nullptr || device->Mute() == mute) return false;
  device->SetMute(mute);
  emit manager_.MuteChangeNotification(mute);
  return true;
}

// A line without a call keeps its texts. With a call id but no record, or a payload not in the
// table, the audio text is emptied; the video text is emptied in either case.
void NSIPCallActions::SetCodecForLine(NLine& line) {
  if (line.callId() <= 0) return;
  const call* record = engine::call_locate_call_by_cid(line.callId());
  line.setValue(record != nullptr ? codec_name(engine::call_get_pt(record)) : QString(), line_key::kCodec);
  line.setValue(QString(), line_key::kCodecVideo);
}

}  // namespace phone
