// NSIPCommands: the end of a call, the blind-transfer REFER and DTMF as RFC 2833 events or SIP INFO.
#include <osipparser2/osip_parser.h>

#include <cstdio>

#include "engine/calls/call_handlers.h"
#include "engine/calls/calls.h"
#include "engine/calls/sound_control.h"
#include "engine/media/settings/setting_keys.h"
#include "phone/line_keys.h"
#include "phone/nline.h"
#include "phone/nsip_commands.h"
#include "requests/request_settings.h"
#include "requests/stack_lock.h"

namespace phone {

namespace {
// The DTMF setting that selects RFC 2833 events; with any other value the digits go out as SIP
// INFO.
constexpr int kDtmfByRfc2833 = 2;
}

// The REFER goes out in the transferred line's call, while the target line only supplies the
// number dialled. A dialled 200 is completed with the address of the transferred line's account,
// not the target's.
int NSIPCommands::BlindConnection(const NLine* target, const NLine* transferred) {
  if (target == nullptr || transferred == nullptr) return 0;
  const call* record = engine::call_locate_call_by_cid(transferred->callId());
  if (record == nullptr) return 0;
  const QString dial = target->text(line_key::kDial);
  // A number with its own host is the whole target, as when it is dialled.
  QString refer_to;
  if (dial.contains(QLatin1Char('@')))
    refer_to = QStringLiteral("<sip:%1>").arg(dial);
  else
    refer_to = QStringLiteral("<sip:%1@%2>")
                   .arg(dial, transferred->Server() != nullptr ? transferred->Server()->text(QStringLiteral("address"))
                                                               : QString());
  return engine::call_refer(record, refer_to.toUtf8().constData());
}

void NSIPCommands::TerminateCall(const NLine* line) {
  if (line == nullptr) return;
  call* record = engine::call_locate_call_by_cid(line->callId());
  if (record == nullptr) return;
  int ended = -1;
  {
    // The lock covers the stack's part only and is released at the end of this block, before the
    // record is removed. If it cannot be had, the call and its record stay as they are.
    StackLock lock(StackLock::kRequestTries);
    if (!lock.held()) return;
    ended = sipua::sipua_call_terminate(record->cid, record->did);
  }
  // After a failed terminate the record stays, so the call can still be found by its cid.
  if (ended == 0) engine::call_remove(record);
}

void NSIPCommands::SendDTMF(char16_t character, const NLine* line) {
  const char digit = static_cast<char>(character);
  // This way needs no line or record: the digit goes straight to the engine's sound side, so the
  // line checks come after it.
  if (request_int_setting(setting::kDtmf) == kDtmfByRfc2833) {
    SendRfc2833DTMF(digit);
    return;
  }
  if (line == nullptr || line->callId() == 0) return;
  const call* record = engine::call_locate_call_by_cid(line->callId());
  if (record != nullptr) CallSendDTMF(record->did, digit);
}

void NSIPCommands::SendRfc2833DTMF(char character) { engine::os_sound_send_DTMF(character); }

void NSIPCommands::CallSendDTMF(int did, char character) {
  StackLock lock(StackLock::kRequestTries);
  if (!lock.held()) return;
  osip_message_t* info = nullptr;
  if (sipua::sipua_call_build_info(did, &info) != 0) return;
  char body[64];
  // For the digit 5 this writes 24 characters, 10 for the signal line and 14 for the duration
  // line. That fits the 64 bytes, so the returned length is the exact body size.
  const int length = std::snprintf(body, sizeof body, "Signal=%c\r\nDuration=250\r\n", character);
  if (osip_message_set_body(info, body, static_cast<size_t>(length)) != 0 ||
      osip_message_set_content_type(info, "application/dtmf-relay") != 0) {
    // Until it is handed to the send below, the INFO is ours, so a failure on the way must free
    // it.
    osip_message_free(info);
    return;
  }
  sipua::sipua_call_send_request(did, info);
}

}  // namespace phone
