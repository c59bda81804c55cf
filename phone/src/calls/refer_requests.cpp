// NSIPCallEvents: requests inside a call (a REFER asks the user to place the transfer target; a NOTIFY reports on
// our own REFER) and the final NOTIFY that tells the transferor how the call to its target went.
#include <osipparser2/osip_parser.h>
#include <strings.h>

#include <QPointer>
#include <QTimer>
#include <QtDebug>

#include "engine/calls/calls.h"
#include "phone/line_keys.h"
#include "phone/nlines.h"
#include "phone/nsip_call_events.h"

namespace phone {

namespace {

constexpr int kTerminated = 3;
constexpr char kDeclined[] = "SIP/2.0 603 Declined";

bool is_refer(const osip_message_t* request) {
  return request != nullptr && request->sip_method != nullptr && qstrcmp(request->sip_method, "REFER") == 0;
}

// The value of the last header of that name (compared without regard to case); null when there is none.
QString last_header_value(const osip_message_t* request, const char* name) {
  QString value;
  for (int position = 0; !osip_list_eol(&request->headers, position); ++position) {
    const auto* header = static_cast<const osip_header_t*>(osip_list_get(&request->headers, position));
    if (header != nullptr && header->hname != nullptr && strcasecmp(header->hname, name) == 0)
      value = QString::fromUtf8(header->hvalue != nullptr ? header->hvalue : "");
  }
  return value;
}

QString from_text(const osip_message_t* request) {
  char* text = nullptr;
  if (request->from == nullptr || osip_from_to_str(request->from, &text) != 0 || text == nullptr) return {};
  QString result = QString::fromUtf8(text);
  osip_free(text);
  return result;
}

}  // namespace

void NSIPCallEvents::request_in_call(const sipua::sipua_event& event, NLine* line, const ServerPtr& server) {
  if (is_refer(event.request)) {
    if (server != nullptr) refer_received(event, server);
    return;
  }
  if (line != nullptr) CallTransferManagement(&event, *line);
}

void NSIPCallEvents::refer_received(const sipua::sipua_event& event, const ServerPtr& server) {
  const QString refer_to = last_header_value(event.request, "Refer-To");
  QString referred_by = last_header_value(event.request, "Referred-By");
  // Peers that send no Referred-By (baresip) are the transferor all the same.
  if (referred_by.isEmpty()) referred_by = from_text(event.request);
  NLine* line = lines_.GetReferLine(referred_by);
  const call* record = line != nullptr ? engine::call_locate_call_by_cid(line->callId()) : nullptr;
  if (refer_to.isEmpty() || record == nullptr) {
    // Accepted with 202 and "100 Trying" already: the transferor must learn that nothing follows.
    const call* referring = engine::call_locate_call_by_cid(event.cid);
    send_final_notify(event.did, referring != nullptr ? referring->refer_notify_call_id : nullptr,
                      QString::fromLatin1(kDeclined));
    return;
  }
  qInfo(" SIPUA_CALL_MESSAGE_NEW - new refer message");
  const int call_id = record->cid;
  QTimer::singleShot(kReferDelayMs, this, [this, refer_to, server, referred_by, call_id] {
    if (seams_.window != nullptr) seams_.window->CallDialDirect(refer_to, server, referred_by, call_id);
  });
}

void NSIPCallEvents::refer_result_of_new_call(NLine& line, const QString& status_line) {
  NLine* refer_line = lines_.GetReferLine(line.text(line_key::kReferredBy));
  qInfo("---- REQ SEND 2ND NOTIFY -----");
  NLine& source = refer_line != nullptr ? *refer_line : line;
  const int referred_call_id = source.valueForKey(line_key::kReferredCallId).toInt();
  // One final NOTIFY per transfer: later answers (a hold's 200) find no referring call.
  source.setValue(0, line_key::kReferredCallId);
  line.setValue(0, line_key::kReferredCallId);
  SendReferResult(referred_call_id, status_line);
}

void NSIPCallEvents::ReferCallEnded(NLine& line, const QString& status_line) {
  // An answer or a failure sent the NOTIFY already and cleared the referring call's id.
  if (line.text(line_key::kReferredBy).isEmpty() || line.valueForKey(line_key::kReferredCallId).toInt() <= 0) return;
  refer_result_of_new_call(line, status_line);
}

bool NSIPCallEvents::SendReferResult(int referred_call_id, const QString& status_line) {
  const call* record = referred_call_id > 0 ? engine::call_locate_call_by_cid(referred_call_id) : nullptr;
  if (record == nullptr) return false;
  return send_final_notify(record->did, record->refer_notify_call_id, status_line);
}

bool NSIPCallEvents::send_final_notify(int did, const char* notify_call_id, const QString& status_line) {
  if (did <= 0 || sipua::sipua_lock() != 0) return false;
  osip_message_t* notify = nullptr;
  bool sent = false;
  if (sipua::sipua_call_build_notify(did, kTerminated, &notify) == 0) {
    qInfo("--- send 2nd notify ---- ");
    const QByteArray body = status_line.toUtf8();
    osip_message_set_header(notify, "Event", "refer");
    osip_message_set_content_type(notify, "message/sipfrag");
    osip_message_set_body(notify, body.constData(), static_cast<size_t>(body.size()));
    int result = 0;
    if (notify_call_id != nullptr && notify_call_id[0] != '\0') {
      osip_call_id_free(notify->call_id);
      notify->call_id = nullptr;
      result = osip_message_set_call_id(notify, notify_call_id);
    }
    qInfo("notify2 call id:%s %d", notify_call_id != nullptr ? notify_call_id : "", result);
    sent = sipua::sipua_call_send_request(did, notify) == 0;
  }
  sipua::sipua_unlock();
  return sent;
}

}  // namespace phone
