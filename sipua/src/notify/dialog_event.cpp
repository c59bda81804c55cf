// The stack's own answer to watchers of the "dialog" event package: 202 and a dialog-info NOTIFY of the calls.
#include <strings.h>

#include <string>

#include "call/call.h"
#include "core/sipua_internal.h"
#include "notify/notify.h"
#include "sipua/sipua_subscribe.h"

namespace sipua {

namespace {

// Answers watchers of the "dialog" event package: a new SUBSCRIBE gets a 202 and then a NOTIFY
// whose XML body lists the dialogs of the current calls. sipua_insubscription_automatic chooses
// the answer from the event, and _sipua_insubscription_auto_send_notify builds, fills and sends
// the NOTIFY. The document is composed afresh from sipua_ctx.calls for each NOTIFY, so global_lock
// must stay held meanwhile. The 202 has to go first, because sending it confirms the dialog in
// which the NOTIFY follows.
constexpr size_t kLongestDocument = 4095;

// Peer texts (tags, Call-IDs, URIs) go into the document escaped, so none can change its structure.
std::string escaped(const char* text) {
  std::string out;
  // One pass over the input: replacements are not scanned again, so the ampersands they bring in
  // are not escaped twice. Null counts as empty text, so a missing tag becomes an empty attribute.
  for (const char* c = text != nullptr ? text : ""; *c != '\0'; ++c) {
    switch (*c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += *c;
    }
  }
  return out;
}

// osip_uri_to_str allocates the text, so it is copied and released here. A missing header or URL,
// or a failed conversion, gives an empty string.
std::string uri_text(osip_from_t* header) {
  char* text = nullptr;
  if (header == nullptr || header->url == nullptr || osip_uri_to_str(header->url, &text) != 0) return "";
  std::string value(text);
  osip_free(text);
  return value;
}

std::string dialog_element(const osip_dialog* dialog) {
  std::string call_id = escaped(dialog->call_id);
  // Any state other than DIALOG_CONFIRMED is reported as early, and any type other than
  // DIALOG_CALLEE as initiator.
  return "\t<dialog id=\"" + call_id + "\" call-id=\"" + call_id + "\"\r\n\t\tlocal-tag=\"" +
         escaped(dialog->local_tag) + "\" remote-tag=\"" + escaped(dialog->remote_tag) + "\"\r\n\t\tdirection=\"" +
         (dialog->type == DIALOG_CALLEE ? "recipient" : "initiator") + "\">\r\n\t\t<state>" +
         (dialog->state == DIALOG_CONFIRMED ? "confirmed" : "early") + "</state>\r\n\t\t<remote>\r\n\t\t\t<identity>" +
         escaped(uri_text(dialog->remote_uri).c_str()) + "</identity>\r\n\t\t</remote>\r\n\t</dialog>\r\n";
}

const char* event_package(osip_message_t* request) {
  osip_header_t* event = nullptr;
  osip_message_header_get_byname(request, "event", 0, &event);
  return event != nullptr ? event->hvalue : nullptr;
}

// The built message passes to sipua_insubscription_send_answer, which frees it or queues it;
// nothing is left to free here.
int answer(int tid, int status) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  osip_message_t* built = nullptr;
  int result = sipua_insubscription_build_answer(tid, status, &built);
  if (result != 0) return result;
  return sipua_insubscription_send_answer(tid, status, built);
}

}  // namespace

std::string dialog_info_document(const char* entity) {
  std::string document =
      "<?xml version=\"1.0\"?>\r\n<dialog-info xmlns=\"urn:ietf:params:xml:ns:dialog-info\"\r\n\tversion=\"2\" "
      "state=\"full\"\r\n\tentity=\"" +
      escaped(entity) + "\">\r\n";
  const std::string tail = "</dialog-info>\r\n";
  for (sipua_call* call = sipua_ctx.calls; call != nullptr; call = call->next) {
    for (sipua_dialog* dialog = call->dialogs; dialog != nullptr; dialog = dialog->next) {
      if (dialog->dialog == nullptr || dialog->dialog->remote_uri == nullptr) continue;
      std::string element = dialog_element(dialog->dialog);
      // The document stays whole: dialogs that do not fit are left out.
      if (document.size() + element.size() + tail.size() > kLongestDocument) break;
      document += element;
    }
  }
  return document + tail;
}

int _sipua_insubscription_auto_send_notify(int did, int state, int reason) {
  osip_message_t* raw = nullptr;
  int result = sipua_insubscription_build_notify(did, state, reason, &raw);
  if (result != 0) return result;
  // Owns the NOTIFY until release() below, so a failing setter frees it on return.
  message_ptr notify(raw);
  std::string document = dialog_info_document(uri_text(raw->from).c_str());
  if (osip_message_set_header(raw, "Event", "dialog") != 0 ||
      osip_message_set_content_type(raw, "application/dialog-info+xml") != 0 ||
      osip_message_set_body(raw, document.c_str(), document.size()) != 0)
    return SIPUA_NOMEM;
  return sipua_insubscription_send_request(did, notify.release());
}

int sipua_insubscription_automatic(sipua_event* event) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  if (event == nullptr || event->did <= 0 || event->nid <= 0 || event->request == nullptr) return SIPUA_BADPARAMETER;
  sipua_notify* subscription = nullptr;
  sipua_dialog* dialog = nullptr;
  if (sipua_notify_dialog_find(event->did, &subscription, &dialog) != 0) {
    SIPUA_TRACE(trace_error, "sipua: No incoming subscription here?\n");
    return SIPUA_NOTFOUND;
  }
  const char* package = event_package(event->request);
  if (package == nullptr) return answer(event->tid, 400);
  bool fresh = event->type == SIPUA_IN_SUBSCRIPTION_NEW;
  // Another package is refused with 489 only on a new subscription; later events of it, and later
  // ones of "dialog", return SIPUA_OK with nothing sent.
  if (strcasecmp(package, "dialog") != 0) return fresh ? answer(event->tid, 489) : SIPUA_OK;
  if (!fresh) return SIPUA_OK;
  // When the 202 cannot be built or sent, a 400 is tried instead and no NOTIFY follows.
  if (answer(event->tid, 202) != 0) return answer(event->tid, 400);
  return _sipua_insubscription_auto_send_notify(event->did, SIPUA_SS_ACTIVE, SIPUA_SS_REASON_PROBATION);
}

}  // namespace sipua
