// A contact's NOTIFY: the subscription state it reports and the presence document it carries.
#include <osipparser2/osip_message.h>
#include <osipparser2/osip_parser.h>
#include <osipparser2/osip_port.h>

#include <string_view>

#include "common/fixed_text.h"
#include "fields/rendered_header.h"
#include "presence/presence_scan.h"
#include "presence/subscription_table.h"

namespace engine {
namespace {

bool names_type(const char* text, const char* wanted) { return text != nullptr && osip_strcasecmp(text, wanted) == 0; }

// The presence state of the document the NOTIFY carries, 0 when it carries none that can be read.
int presence_of_document(const osip_message_t* notify) {
  osip_content_type_t* type = osip_message_get_content_type(notify);
  if (type == nullptr || type->type == nullptr || type->subtype == nullptr) return PRESENCE_UNKNOWN;
  osip_body_t* body = nullptr;
  if (osip_message_get_body(notify, 0, &body) < 0 || body == nullptr || body->body == nullptr) return PRESENCE_UNKNOWN;
  if (!names_type(type->type, "application")) return PRESENCE_UNKNOWN;
  std::string_view text(body->body, body->length);
  if (names_type(type->subtype, "xpidf+xml")) return xpidf_presence_state(text);
  if (names_type(type->subtype, "pidf+xml")) return pidf_presence_state(text);
  return PRESENCE_UNKNOWN;
}

// A NOTIFY that came before the answer to its SUBSCRIBE: a new slot, the contact taken from the From header.
jsubscription* slot_for_early_notify(subscription_table& table, const sipua::sipua_event& event)
    EXCLUSIVE_LOCKS_REQUIRED(table.lock) {
  if (event.sid <= 0) return nullptr;
  jsubscription* slot = new_slot_for_event(table, event);
  if (slot != nullptr && event.request != nullptr) copy_rendered_header(slot->remote_uri, event.request->from);
  return slot;
}

}  // namespace

int jsubscription_notify(const sipua::sipua_event* event) {
  if (event == nullptr) return -1;
  subscription_table& table = subscriptions();
  tvx::MutexLock guard(table.lock);
  jsubscription* slot = slot_of_event(table, *event);
  if (slot == nullptr) slot = slot_for_early_notify(table, *event);
  if (slot == nullptr) return -1;
  slot->online_status = PRESENCE_UNKNOWN;
  slot->ss_status = event->ss_status;
  slot->ss_reason = event->ss_reason;
  tvx::copy_text(slot->textinfo, event->textinfo);
  slot->state = event->type;
  if (event->ss_status == sipua::SIPUA_SS_PENDING)
    slot->online_status = PRESENCE_PENDING;
  else if (event->ss_status != sipua::SIPUA_SS_TERMINATED && event->request != nullptr)
    slot->online_status = presence_of_document(event->request);
  return 1;
}

}  // namespace engine
