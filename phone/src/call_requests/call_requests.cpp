// NSIPCommands: the INVITE of a new call with its SDP offer, through an account, to a peer, or to the target of an
// accepted REFER.
#include <osipparser2/osip_parser.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "call_requests/call_offer.h"
#include "engine/calls/calls.h"
#include "engine/calls/sdp.h"
#include "phone/line_keys.h"
#include "phone/nline.h"
#include "phone/nsip_commands.h"
#include "requests/stack_lock.h"

namespace phone {

namespace {

struct MediaPorts {
  int audio;
  int video;
};

// The account's ports or the time-based ones; with two calls or more in use shifted by twice their number first,
// then raised past every port a call already uses, so that no call gets another call's port.
MediaPorts new_call_ports(const NServer& server) {
  const int audio = static_cast<int>(server.number(QStringLiteral("rtpPort")));
  const int video = static_cast<int>(server.number(QStringLiteral("rtpVideoPort")));
  MediaPorts ports{audio != 0 ? audio : engine::default_audio_port(),
                   video != 0 ? video : engine::default_video_port()};
  const int in_use = engine::count_calls();
  if (in_use >= 2) {
    ports.audio += 2 * in_use;
    if (ports.video > 0) ports.video += 2 * in_use;
    std::puts("inc rtp port 2 !");
  }
  while (engine::call_is_any_on_port(ports.audio) != 0) {
    ports.audio += 2;
    std::puts("inc rtp port");
  }
  while (ports.video > 0 && engine::call_is_any_on_vport(ports.video) != 0) ports.video += 2;
  return ports;
}

// The To of a call through the account: the number at the account's address, or as it stands when it has a host.
QString account_to(const QString& dial, const NServer& server) {
  if (dial.contains(QLatin1Char('@'))) return QStringLiteral("sip:%1").arg(dial);
  return QStringLiteral("sip:%1@%2").arg(dial, server.text(QStringLiteral("address")));
}

void add_routes(osip_message_t* invite, const NServer& server) {
  QByteArray service = server.text(QStringLiteral("serviceRoute")).toUtf8();
  // libosip2 lower-cases the name in place: it must be writable.
  char route_name[] = "route";
  if (!service.isEmpty()) osip_message_set_multiple_header(invite, route_name, service.data());
  const QByteArray dns = server.text(QStringLiteral("dnsRoute")).toUtf8();
  if (!dns.isEmpty()) osip_message_set_route(invite, dns.constData());
  osip_message_set_header(invite, "Supported", "replaces");
}

// The first free record takes the new call (none free: nothing is kept).
void reserve_record(const std::string& call_id_number, int cid, const MediaPorts& ports) {
  const int slot = engine::call_find_empty_call();
  if (slot < 0) return;
  call& record = engine::calls[slot];
  std::snprintf(record.call_id_number, sizeof record.call_id_number, "%s", call_id_number.c_str());
  record.media_audio_port = ports.audio;
  record.media_video_port = ports.video;
  record.slot_state = engine::SLOT_CALLING_OUT;
  record.cid = cid;
  record.sdp_version = 1;
}

struct NewCall {
  QString to;
  QString from;
  QString user;       // the From user the local address is chosen for
  std::string local;  // peer-to-peer: the address towards the peer; else chosen towards the request URI
  bool with_video = false;
  bool routed = false;  // the account's routes and "Supported: replaces"
  QString referred_by;
};

// Builds, offers and sends the INVITE: the call id, or -1.
int place_call(const NServer& server, const NewCall& request) {
  const QByteArray to = request.to.toUtf8();
  const QByteArray from = request.from.toUtf8();
  if (NSIPCommands::CheckUrl(to.constData()) != 0 || NSIPCommands::CheckUrl(from.constData()) != 0) return -1;
  const MediaPorts ports = new_call_ports(server);
  osip_message_t* invite = nullptr;
  if (sipua::sipua_call_build_initial_invite(&invite, to.constData(), from.constData(), nullptr, "") != 0) return -1;
  std::unique_ptr<osip_message_t, decltype(&osip_message_free)> owned(invite, osip_message_free);
  OfferValues offer;
  offer.session_id = engine::call_session_id();
  offer.local = request.local.empty() ? local_address(request.user, request_host(invite)) : request.local;
  offer.audio_port = ports.audio;
  if (request.with_video) offer.video_port = ports.video;
  set_media_globals(&server);
  if (attach_offer(invite, offer_text(&server, offer)) != 0) return -1;
  if (request.routed) add_routes(invite, server);
  if (!request.referred_by.isEmpty()) osip_message_set_header(invite, "Referred-By", request.referred_by.toUtf8());
  // The Call-ID up to "@", read before the stack takes the INVITE over.
  const char* number = invite->call_id != nullptr && invite->call_id->number != nullptr ? invite->call_id->number : "";
  const std::string call_id_number(number, std::strcspn(number, "@"));
  int cid = -1;
  {
    StackLock lock(StackLock::kRequestTries);
    if (!lock.held()) return -1;
    cid = sipua::sipua_call_send_initial_invite(owned.release());
  }
  if (cid <= 0) return -1;
  reserve_record(call_id_number, cid, ports);
  return cid;
}

}  // namespace

int NSIPCommands::Call(const NLine* line, bool p2p, const QString& p2p_server) {
  if (line == nullptr || line->Server() == nullptr) return -1;
  const NServer& server = *line->Server();
  const QString dial = line->text(line_key::kDial);
  if (dial.isEmpty()) return -1;
  NewCall request;
  request.user = server.text(QStringLiteral("user"));
  request.routed = true;
  if (p2p) {
    const QByteArray peer_host = server.text(QStringLiteral("address")).toUtf8();
    request.local = local_address(request.user, peer_host.constData());
    request.from = QStringLiteral("%1 <sip:%1@%2>").arg(request.user, QString::fromStdString(request.local));
  } else {
    request.from = server.SipFormat();
  }
  request.to =
      p2p && !p2p_server.isEmpty() ? QStringLiteral("sip:%1@%2").arg(dial, p2p_server) : account_to(dial, server);
  return place_call(server, request);
}

int NSIPCommands::ReInitBlindConnectionLine(NLine* line) {
  if (line == nullptr || line->Server() == nullptr) return -1;
  const call* old_record = engine::call_locate_call_by_cid(line->callId());
  if (old_record == nullptr) return -1;
  const NServer& server = *line->Server();
  NewCall request;
  request.to = account_to(line->text(line_key::kDial), server);
  request.from = server.SipFormat();
  request.user = server.text(QStringLiteral("user"));
  // Through the account's proxy as every other call: the transfer target may be reachable only there.
  request.routed = true;
  request.with_video = old_record->video_active == 1;
  request.referred_by = line->text(line_key::kReferredBy);
  const int cid = place_call(server, request);
  if (cid > 0) line->setValue(cid, line_key::kCallId);
  return cid;
}

}  // namespace phone
