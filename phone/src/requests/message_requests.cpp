// NSIPCommands: instant messages and is-composing notices (MESSAGE).
#include <osipparser2/osip_parser.h>

#include <QtDebug>
#include <cstring>

#include "bodies/presence_bodies.h"
#include "phone/nsip_commands.h"
#include "requests/request_context.h"
#include "requests/stack_lock.h"

namespace phone {

namespace {

// Builds and sends MESSAGE requests: texts and is-composing notices through SendMessage, file
// packets through SendFileMessage. Both check the two addresses, take the stack lock, build the
// request, fill it, add the account's route and host and hand it over. SendMessage first finds the
// account among those logged in, while SendFileMessage uses the one it is given. A lock that
// cannot be had counts as a failure to send.
constexpr int kFailed = -1;

int send_message(const QString& number, const char* message, int mode, const NServer& server) {
  const QByteArray to = QStringLiteral("sip:%1@%2").arg(number, server.text("address")).toUtf8();
  const QByteArray from = server.SipFormat().toUtf8();
  // Checked before the lock is taken, so a malformed address never holds up the stack.
  if (NSIPCommands::CheckUrl(to.constData()) != 0 || NSIPCommands::CheckUrl(from.constData()) != 0) return kFailed;
  StackLock lock(StackLock::kRequestTries);
  if (!lock.held()) return kFailed;
  osip_message_t* request = nullptr;
  if (sipua::sipua_message_build_request(&request, "MESSAGE", to.constData(), from.constData(), "") != 0)
    return kFailed;
  osip_message_set_expires(request, "120");
  if (mode == kMessageText) {
    // The length comes from strlen, so the text must end in a zero byte and anything behind the
    // first one is not sent.
    osip_message_set_body(request, message, std::strlen(message));
    osip_message_set_content_type(request, "text/plain");
  } else {
    // The mode alone decides the notice; the message text is not used in this branch, though
    // send_on_logged still requires it to be non-null.
    const QByteArray body = is_composing_body(mode);
    // With an empty body the request goes out without one but still carries the content type.
    if (!body.isEmpty()) osip_message_set_body(request, body.constData(), body.size());
    osip_message_set_content_type(request, "application/im-iscomposing+xml");
  }
  add_account_route(request, server);
  NSIPCommands::SetHostInMessage(request, server);
  const int result = sipua::sipua_message_send_request(request);
  // Negative results are folded into -1; others are passed on as the stack gave them.
  return result < 0 ? kFailed : result;
}

// Serves both SendMessage overloads: the account is given either as an object or as a value for
// indexOfObject to match. The request is sent with the account from the logged-in list, not with
// the argument.
template <typename Server>
int send_on_logged(const QString& number, const char* message, int mode, const Server& server) {
  // An empty text passes, only a null one fails.
  if (number.isEmpty() || message == nullptr) return kFailed;
  const ServerList logged = request_logged_accounts();
  const qsizetype index = indexOfObject(logged, server);
  return index < 0 ? kFailed : send_message(number, message, mode, *logged[index]);
}

// The From rebuilt from its URI alone, with the one parameter "tag".
bool set_from_tag(osip_message_t* request, const QByteArray& tag) {
  // The new header is completed aside and swapped in at the end, so a failure leaves the request
  // with its old From.
  osip_from_t* from = nullptr;
  if (request->from == nullptr || osip_from_init(&from) != 0) return false;
  if (osip_uri_clone(request->from->url, &from->url) != 0 ||
      osip_from_set_tag(from, osip_strdup(tag.constData())) != 0) {
    // Also frees the URI cloned into it.
    osip_from_free(from);
    return false;
  }
  osip_from_free(request->from);
  request->from = from;
  return true;
}

}  // namespace

bool NSIPCommands::SendFileMessage(const QString& user, const QByteArray& from_tag, const QByteArray& body,
                                   const NServer& server) {
  const QByteArray to = QStringLiteral("sip:%1@%2").arg(user, server.text("address")).toUtf8();
  const QByteArray from = server.SipFormat().toUtf8();
  if (CheckUrl(from.constData()) != 0) {
    qInfo("URL 'from' error.");
    return false;
  }
  if (CheckUrl(to.constData()) != 0) {
    qInfo("URL 'to' error.");
    return false;
  }
  StackLock lock(StackLock::kRequestTries);
  if (!lock.held()) return false;
  osip_message_t* request = nullptr;
  const int built = sipua::sipua_message_build_request(&request, "MESSAGE", to.constData(), from.constData(), "");
  if (built != 0) {
    qInfo("Can't build message (%d).", built);
    return false;
  }
  osip_message_set_expires(request, "120");
  // The size is passed explicitly, so the packet may contain zero bytes, unlike the text in
  // send_message.
  osip_message_set_body(request, body.constData(), body.size());
  osip_message_set_content_type(request, "text/plain");
  // Has to follow the build, which creates the From whose URI is reused here.
  if (!set_from_tag(request, from_tag)) {
    // The request has not been handed to the stack yet, so it must be freed here.
    osip_message_free(request);
    return false;
  }
  add_account_route(request, server);
  SetHostInMessage(request, server);
  return sipua::sipua_message_send_request(request) >= 0;
}

int NSIPCommands::SendMessage(const QString& number, const char* message, int mode, const NServer& server) {
  return send_on_logged(number, message, mode, server);
}

int NSIPCommands::SendMessage(const QString& number, const char* message, int mode, const QString& server) {
  // Wrapping the text in a QVariant picks the lookup by value instead of by account object.
  return send_on_logged(number, message, mode, QVariant(server));
}

}  // namespace phone
