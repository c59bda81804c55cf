// NSIPCallEvents: a new incoming call (block list, a free line, its account or a peer-to-peer pseudo-account, the
// caller's name, the notice, the ring tone, do-not-disturb, the CRM's announcement) and the re-INVITEs of a call.
#include <osipparser2/osip_parser.h>
#include <unistd.h>

#include <QPointer>
#include <QTimer>
#include <QtDebug>

#include "call_requests/call_offer.h"
#include "engine/calls/call_handlers.h"
#include "engine/calls/calls.h"
#include "engine/media/pipes/media_pipes.h"
#include "engine/media/settings/setting_keys.h"
#include "phone/display_name.h"
#include "phone/line_keys.h"
#include "phone/nlines.h"
#include "phone/npreferences.h"
#include "phone/nsip.h"
#include "phone/nsip_call_events.h"
#include "platform/user_defaults.h"
#include "support/notice_texts.h"
#include "support/sip_parties.h"

namespace phone {

namespace {

// Negative, so the cid <= 0 test in incoming_invite drops such a call like any other refusal; the
// constant only decides whether the extra log line is written.
constexpr int kUnsupportedMedia = -415;
constexpr float kRingRepeat = 0.5F;
// The ring tone setting's value for the user's own tone. It counts only together with a non-empty
// tone name, see ring_for_incoming.
constexpr int kOwnRingTone = 2;

// Both fields are needed: the slot is on hold for a hold of either side, and hold_state tells that
// the peer asked for it.
bool on_hold_by_peer(const call& record) {
  return record.slot_state == engine::SLOT_ON_HOLD && record.hold_state == engine::kHoldByPeer;
}

// The caller's display name as shown: without the 0x83 0xC2 pairs and one pair of surrounding double quotes.
QString shown_display_name(const osip_message_t* invite) {
  const osip_from_t* from = invite != nullptr ? invite->from : nullptr;
  if (from == nullptr || from->displayname == nullptr) return {};
  // The byte pairs go first, so that one standing before a quote does not hide it from the tests
  // below. The two quote tests are independent: "Ann" in quotes gives Ann, and a name with a quote
  // at one end only loses that one too.
  QString name = Remove203302From(from->displayname);
  if (name.startsWith(QLatin1Char('"'))) name.remove(0, 1);
  if (name.endsWith(QLatin1Char('"'))) name.chop(1);
  return name;
}

bool any_video_line(NLines& lines) {
  for (int slot = 1; slot < 6; ++slot) {
    if (lines.line(slot)->valueForKey(line_key::kIsVideoCall).toBool()) return true;
  }
  return false;
}

}  // namespace

// Control runs from the engine to the lines: call_new makes the call's record first, and
// CallInvite then finds it again by event.cid to block, refuse or show the call. Under
// do-not-disturb nothing will ring, so other players and the media globals are left as they are.
void NSIPCallEvents::incoming_invite(const sipua::sipua_event& event, const ServerPtr& server, const Orders& orders) {
  // The ring plays on a stream of its own: the call's sound device starts when the call is answered.
  if (!manager_.DontDisturb()) {
    pause_players_later();
    set_media_globals(server.get());
  }
  const int cid = engine::call_new(&event, orders.audio.c_str(), orders.video.c_str());
  if (cid == kUnsupportedMedia) qInfo("415 - unsupported media type.");
  // A call the engine refused is already answered: no line rings for it.
  if (cid <= 0) return;
  CallInvite(event);
}

// The order matters: the block list is asked before a line is looked up, the account is settled
// before the caller is shown, and the line gets its call id before anything can hang it up. A call
// that fails the first two steps is refused and leaves no trace on a line.
void NSIPCallEvents::CallInvite(const sipua::sipua_event& event) {
  const osip_message_t* invite = event.request;
  const Party from = from_party(invite);
  if (from.has_user() && ThePersonIsBlocked(from.user, event)) {
    qInfo("Call from %s - blocked by Tavrinolex.", from.user.toUtf8().constData());
    return;
  }
  NLine* line = lines_.GetFreeLine();
  const Party to = to_party(invite);
  // Left ringing at the caller, a call no line shows would also hold one of the five records.
  if (line == nullptr || !to.has_user() || !to.has_host() || to.host.isEmpty()) {
    refuse_unshown(event);
    return;
  }
  ServerPtr server = account_for_invite(invite);
  if (server == nullptr) {
    // No account matches, so the caller's host becomes a pseudo-account of its own. It is added to
    // the manager's list, where later lookups can find it.
    server = manager_.CreateP2PLocalServer(from.host);
    manager_.AddServer(server);
  }
  DisplayCaller(from.user, shown_display_name(invite), *line, server);
  set_state(LnStateRinging, server, *line);
  // Under do-not-disturb the line passes through Ringing and goes straight to Off, while the call
  // itself lives on until hang_up_later ends it.
  if (manager_.DontDisturb()) set_state(LnStateOff, server, *line);
  // Written for a line already Off as well: HangUpLine finds the call through the line's call id,
  // and without it the delayed hang-up would have nothing to end.
  line->setValue(event.cid, line_key::kCallId);
  line->setValue(from.user, line_key::kRefUser);
  line->setValue(from.host, line_key::kRefHost);
  if (manager_.DontDisturb())
    hang_up_later(*line);
  else
    ring_for_incoming();
  // Independent of do-not-disturb: a call that does not ring is announced too, provided the caller
  // has a user part.
  if (defaults_.boolean(setting::kAdvFoneConn) && !from.user.isEmpty() && seams_.announcer != nullptr)
    seams_.announcer->SendNotificationToFC(from.user);
}

// Ends a call that no line shows. The record is removed only after the stack accepted the
// termination, and still under its lock; when the lock is not obtained, call and record stay as
// they were. Each path that took the lock must reach the unlock.
void NSIPCallEvents::refuse_unshown(const sipua::sipua_event& event) {
  call* record = engine::call_locate_call_by_cid(event.cid);
  if (sipua::sipua_lock() != 0) return;
  if (sipua::sipua_call_terminate(event.cid, event.did) == 0 && record != nullptr) engine::call_remove(record);
  sipua::sipua_unlock();
}

// Finds the account in three steps, the first hit winning: the To address (user 100 at host pbx
// gives the key 100@pbx), then the caller's host, then the Via hosts against the registrars. Null
// means that no account matched, and CallInvite then makes a peer-to-peer one.
ServerPtr NSIPCallEvents::account_for_invite(const osip_message_t* invite) const {
  const ServerList& servers = manager_.Servers();
  const Party to = to_party(invite);
  qsizetype index = indexOfObject(servers, QVariant(QStringLiteral("%1@%2").arg(to.user, to.host)));
  if (index < 0) index = indexOfObject(servers, QVariant(from_party(invite).host));
  // Position 0 is the topmost Via, the hop nearest to us. The index test in the condition skips
  // the loop after an earlier hit and stops it at the first matching hop.
  for (int position = 0; index < 0 && invite != nullptr && !osip_list_eol(&invite->vias, position); ++position) {
    const auto* via = static_cast<const osip_via_t*>(osip_list_get(&invite->vias, position));
    if (via != nullptr && via->host != nullptr) index = IndexOfRegistrar(QString::fromUtf8(via->host));
  }
  return index >= 0 ? servers[index] : nullptr;
}

qsizetype NSIPCallEvents::IndexOfRegistrar(const QString& host) const {
  // Each text contains the empty string, so an empty host would match the first account.
  if (host.isEmpty()) return -1;
  const ServerList& servers = manager_.Servers();
  for (qsizetype i = 0; i < servers.size(); ++i) {
    // A substring test, so a registrar written with a port still matches: host pbx.example is
    // found in pbx.example:5070. Case counts.
    if (servers[i]->text(QStringLiteral("registrar")).contains(host)) return i;
  }
  return -1;
}

// True means that the call was refused here and the caller must not touch it again. Without a call
// record the answer is false even for a blocked user.
bool NSIPCallEvents::ThePersonIsBlocked(const QString& user, const sipua::sipua_event& event) {
  if (!manager_.IsPersonBlocked(user)) return false;
  call* record = engine::call_locate_call_by_cid(event.cid);
  if (record == nullptr) return false;
  // Has to come before the refusal, which removes the record whose mode is tested.
  if (record->ext_mode != 0) engine::call_clear_ext_mode(-1);
  refuse_unshown(event);
  return true;
}

// Asks the CRM first and the address book second. Only the address book lookup is given abid to
// fill, so it stays as passed in when the CRM knew the name. An empty result makes DisplayCaller
// fall back to the name sent by the caller.
QString NSIPCallEvents::caller_name(const QString& number, QString& abid, bool& from_crm) {
  from_crm = false;
  if (seams_.names == nullptr) return {};
  QString name = seams_.names->NameOfDayLiteUserForNumber(number);
  if (!name.isEmpty()) {
    from_crm = true;
    return name;
  }
  // The CRM was asked already: the address book alone answers now.
  seams_.names->SetDayLite(false);
  name = seams_.names->NameForNumber(number, abid);
  // The lookup object is shared with dialling, so the CRM must be switched on again before
  // returning.
  seams_.names->SetDayLite(true);
  return name;
}

// Picks the name to show, keeps a history row on the line and posts the notice. Do-not-disturb
// suppresses the CRM flags and the caller's name on the line, but the row and the notice are still
// made, the notice with its own text.
void NSIPCallEvents::DisplayCaller(const QString& number, const QString& display_name, NLine& line,
                                   const ServerPtr& server) {
  QString abid;
  bool from_crm = false;
  const QString found = caller_name(number, abid, from_crm);
  const bool quiet = manager_.DontDisturb();
  if (!quiet) {
    line.setValue(from_crm ? 1 : 0, line_key::kIsDaylite);
    if (NLine* current = lines_.CurrentLine(); current != nullptr)
      current->setValue(from_crm ? 1 : 0, line_key::kIsDaylite);
  }
  // The looked-up name wins over the one the caller sent. For number 200 with only the sent name
  // Ann, the title below becomes "Ann (200)"; with neither name, row and title both fall back to
  // 200.
  const QString shown = !found.isEmpty() ? found : display_name;
  // A peer-to-peer caller has no number worth keeping: the row gets the local-peer marker instead,
  // and the peer's address serves as alias too.
  const bool peer = server != nullptr && server->IsLocal();
  const QString address = server != nullptr ? server->text(QStringLiteral("address")) : QString();
  auto row = std::make_shared<NCRow>(shown.isEmpty() ? number : shown,
                                     peer ? QString::fromLatin1(NCRow::kLocalPeerNumber) : number, address, abid,
                                     peer || server == nullptr ? address : server->text(QStringLiteral("alias")));
  row->SetVideoCall(line.valueForKey(line_key::kIsVideoCall).toBool());
  line.SetTempLastCall(row);
  // A name equal to the number is passed as empty, since the number is handed over separately.
  if (!quiet) lines_.SetCallerName1(shown == number ? QString() : shown, number, line);
  if (seams_.notices == nullptr) return;
  const QString title = !shown.isEmpty() && shown != number ? QStringLiteral("%1 (%2)").arg(shown, number) : number;
  seams_.notices->SendEventToGrowl(platform::TextFor(NoticeTexts(), quiet ? "GrowlCallDndA" : "GrowlCallInA"), title,
                                   abid);
}

// The user's tone is played only when it is both chosen and named; a chosen tone with an empty
// name falls back to the standard one. Volume, repeat and output are the same for both.
void NSIPCallEvents::ring_for_incoming() {
  const QString own = preferences_.RingToneName();
  if (defaults_.integer(setting::kRingTone) == kOwnRingTone && !own.isEmpty())
    play_tone(own.toUtf8().constData(), kRingRepeat, true, setting::kOutputN2,
              static_cast<float>(defaults_.real(setting::kRingVolume)));
  else
    play_tone("ringTone.aiff", kRingRepeat, false, setting::kOutputN2,
              static_cast<float>(defaults_.real(setting::kRingVolume)));
}

void NSIPCallEvents::hang_up_later(NLine& line) {
  // The line may be deleted before the timer fires, hence the QPointer. With this as context
  // object, the timer's call is dropped when the handler itself is destroyed.
  QTimer::singleShot(kDoNotDisturbHangUpMs, this, [this, target = QPointer<NLine>(&line)] {
    if (target != nullptr) actions_.HangUpLine(*target);
  });
}

void NSIPCallEvents::pause_players_later() {
  if (seams_.announcer == nullptr) return;
  // The delay lets incoming_invite go on to the engine without waiting for the player. The
  // announcer is tested again because the seam may have changed by then.
  QTimer::singleShot(kPauseDelayMs, this, [this] {
    if (seams_.announcer != nullptr) seams_.announcer->PauseiTunes();
  });
}

// Lets the engine answer a re-INVITE, then brings the line in step with the record. The video
// fields are looked at before and after call_modified, because the first check needs the state
// before the offer and the later ones the state after it.
void NSIPCallEvents::Reinvite(const sipua::sipua_event& event, const char* audio_order, const char* video_order,
                              NLine* line) {
  call* record = engine::call_locate_call_by_cid(event.cid);
  if (record == nullptr) {
    // Nothing of ours to change: the engine answers what it can.
    engine::call_modified(&event, audio_order, video_order);
    return;
  }
  if (record->media_audio_port == 0 && record->local_audio_port != 0)
    record->media_audio_port = record->local_audio_port;
  // A video offer to a running audio call. The user's choice it would wait for when the call had video before is
  // offered nowhere, so it is answered now like any other, ringing nothing.
  const bool adds_video = engine::call_holded(&event) == 0 && !any_video_line(lines_) &&
                          record->slot_state == engine::SLOT_ACTIVE && load_shared(record->video_active) == 0 &&
                          record->video_wanted == 0 && engine::call_is_video_call(&event) != 0;
  // Set before call_modified, so that the engine already finds the wish for video when it answers
  // the offer.
  if (adds_video && record->remote_video_port == 0) record->video_wanted = 1;
  const int answered = engine::call_modified(&event, audio_order, video_order);
  if (record->remote_video_port != 0) record->video_wanted = 1;
  // Only an answered offer with video wanted signals the local video pipe; a descriptor of 0 or
  // less counts as no pipe.
  if (answered == 1 && record->video_wanted == 1 && gPipeVideoLocalControl[1] > 0) {
    const char on = 1;
    (void)!write(gPipeVideoLocalControl[1], &on, 1);
  }
  if (line == nullptr) return;
  // Decided on the record as call_modified left it. A line the user put on hold stays Holded in
  // both branches, whatever the peer's re-INVITE changed.
  if (on_hold_by_peer(*record) && line->State() != LnStateHolded)
    set_state(LnStateHolded2, nullptr, *line);
  else if (line->State() != LnStateHolded)
    set_state(LnStateConnected, nullptr, *line);
}

}  // namespace phone
