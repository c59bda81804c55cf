// PAM with a conversation that asks through the caller and wipes every answer it made.
#include "platform/user_authorization.h"

#include <pwd.h>
#include <security/pam_appl.h>
#include <unistd.h>

#include <QByteArray>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace platform {

namespace {

QString session_user() {
  const passwd* entry = ::getpwuid(::getuid());
  // A user without a passwd entry gives an empty name, which IsUserAuthorized() refuses.
  return entry != nullptr ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

void wipe(QByteArray& bytes) {
  if (!bytes.isEmpty()) std::memset(bytes.data(), 0, static_cast<size_t>(bytes.size()));
}

// Entries not yet answered are null from calloc(), so a half-filled array can be passed.
void free_responses(pam_response* responses, int count) {
  for (int i = 0; i < count; ++i) {
    if (responses[i].resp != nullptr) {
      std::memset(responses[i].resp, 0, std::strlen(responses[i].resp));
      std::free(responses[i].resp);
    }
  }
  std::free(responses);
}

// One answer for a prompt; null for a message that needs none. False when the user cancelled.
bool answer(const pam_message& message, const AuthorizationRequest& request, char*& reply) {
  reply = nullptr;
  // Information and error messages are not shown; their reply stays null and the conversation goes
  // on.
  if (message.msg_style != PAM_PROMPT_ECHO_OFF && message.msg_style != PAM_PROMPT_ECHO_ON) return true;
  if (!request.ask_password) return false;
  std::optional<QString> text = request.ask_password(QString::fromLocal8Bit(message.msg));
  if (!text) return false;
  QByteArray bytes = text->toUtf8();
  text->fill(QChar(0));
  // PAM releases replies with free(), so the text must come from malloc(), as strdup()'s does.
  reply = ::strdup(bytes.constData());
  wipe(bytes);
  return reply != nullptr;
}

// PAM calls this from within the calls in IsUserAuthorized(), with the request as `data`. One
// cancelled prompt fails the whole round, and `*responses` is set only on success.
int converse(int count, const pam_message** messages, pam_response** responses, void* data) {
  const auto& request = *static_cast<const AuthorizationRequest*>(data);
  if (count <= 0) return PAM_CONV_ERR;
  auto* replies = static_cast<pam_response*>(std::calloc(static_cast<size_t>(count), sizeof(pam_response)));
  if (replies == nullptr) return PAM_BUF_ERR;
  for (int i = 0; i < count; ++i) {
    if (!answer(*messages[i], request, replies[i].resp)) {
      // With three prompts and the third cancelled, the first two answers are wiped and freed
      // here.
      free_responses(replies, count);
      return PAM_CONV_ERR;
    }
  }
  *responses = replies;  // PAM frees them
  return PAM_SUCCESS;
}

}  // namespace

bool IsUserAuthorized(const AuthorizationRequest& request) {
  const QByteArray user = (request.user.isEmpty() ? session_user() : request.user).toLocal8Bit();
  if (user.isEmpty()) return false;
  const QByteArray service = request.service.toLocal8Bit();
  const QByteArray folder = request.config_folder.toLocal8Bit();
  // Holds a pointer to the request, which outlives the handle: pam_end() runs before this function
  // returns.
  const pam_conv conversation{converse, const_cast<AuthorizationRequest*>(&request)};
  pam_handle_t* handle = nullptr;
  // A null folder makes PAM read the system's own configuration.
  int result = ::pam_start_confdir(service.constData(), user.constData(), &conversation,
                                   folder.isEmpty() ? nullptr : folder.constData(), &handle);
  if (result != PAM_SUCCESS) return false;
  // The flag asks the modules to refuse an account that has no password.
  result = ::pam_authenticate(handle, PAM_DISALLOW_NULL_AUTHTOK);
  // A right password is not enough: the account must also be valid, for instance not expired.
  if (result == PAM_SUCCESS) result = ::pam_acct_mgmt(handle, PAM_DISALLOW_NULL_AUTHTOK);
  ::pam_end(handle, result);
  return result == PAM_SUCCESS;
}

}  // namespace platform
