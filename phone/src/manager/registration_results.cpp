// NSIP(_handler): the answers to REGISTER. Success starts the account's subscriptions and publication; failures are
// retried the ways the program knows (a fresh public port, the route marked ";removeRoute", a delayed retry, a new
// DNS lookup after a 401 that refused no credentials); every change of an account's state is announced once.
#include <osipparser2/osip_parser.h>

#include "phone/npreferences.h"
#include "phone/nsip.h"
#include "phone/nsip_commands.h"
#include "platform/main_thread.h"
#include "support/notice_texts.h"

namespace phone {

namespace {

using namespace std::chrono_literals;

// Every answer enters at registration_result. A success or failure first goes through its own
// step, which may start a retry or ask for a new registration; then the 401 case is tried, and
// what is left reaches registration_bookkeeping, which records the status and announces it. Two
// account values carry the state between answers: registerCount limits the retries, and reregister
// marks an un-REGISTER that is to be followed by a new REGISTER and must stay unannounced.
constexpr int kResentAfter403 = 5;
constexpr int kMost401Retries = 2;
constexpr auto kTimeoutRetry = 5s;
constexpr auto kReregisterPause = 200ms;
constexpr const char* kRemoveRoute = ";removeRoute";

// 0 stands for no answer at all, so it matches none of the status tests.
int status_of(const sipua::sipua_event& event) { return event.response != nullptr ? event.response->status_code : 0; }

struct RegistrationNotice {
  const char* letter;
  const char* name_key;
  const char* title_key;
};

// The notices are static, so the returned pointer stays valid after the call. Null means the event
// type has no notice.
const RegistrationNotice* notice_for(int type) {
  static constexpr RegistrationNotice kLoggedIn{"I", "GrowlLoggedInA", "GrowlLoggedIn"};
  static constexpr RegistrationNotice kError{"E", "GrowlLoggedErrA", "GrowlLoggedErr"};
  static constexpr RegistrationNotice kLoggedOut{"O", "GrowlLoggedOutA", "GrowlLoggedOut"};
  switch (type) {
    case sipua::SIPUA_REGISTRATION_SUCCESS:
      return &kLoggedIn;
    case sipua::SIPUA_REGISTRATION_FAILURE:
      return &kError;
    case sipua::SIPUA_REGISTRATION_TERMINATED:
      return &kLoggedOut;
    default:
      return nullptr;
  }
}

// The notice's description: the address, with the failure answer for an error. Plain text, never a format.
QString notice_description(const sipua::sipua_event& event, const NServer& server) {
  QString address = server.text(QStringLiteral("address"));
  if (event.type != sipua::SIPUA_REGISTRATION_FAILURE || event.response == nullptr ||
      event.response->reason_phrase == nullptr)
    return address;
  return QStringLiteral("%1:\n%2 %3")
      .arg(address, QString::number(event.response->status_code), QString::fromUtf8(event.response->reason_phrase));
}

// The REGISTER carried credentials: the registrar refused them, and sending them again cannot help (RFC 3261 22.2).
bool credentials_refused(const sipua::sipua_event& event) {
  osip_authorization_t* sent = nullptr;
  return event.request != nullptr && osip_message_get_authorization(event.request, 0, &sent) >= 0 && sent != nullptr;
}

void take_service_route(const sipua::sipua_event& event, NServer& server) {
  const QString route = NSIPCommands::GetServiceRoute(event.response);
  // An answer without a service route leaves the one already stored.
  if (!route.isEmpty()) server.setValue(route, QStringLiteral("serviceRoute"));
}

}  // namespace

bool NSIP::line_busy(const NServer& server) const {
  CallLine* line = seams_.lines != nullptr ? seams_.lines->LineForServer(server) : nullptr;
  return line != nullptr && line->IsBusy();
}

bool NSIP::registration_result(const sipua::sipua_event& event, CallLine* line, const ServerPtr& server) {
  bool reregister = false;
  if (event.type == sipua::SIPUA_REGISTRATION_SUCCESS) registration_succeeded(event, server, reregister);
  // True here means a retry is on its way: the bookkeeping is skipped, so the status stays as it
  // was and nothing is announced.
  if (event.type == sipua::SIPUA_REGISTRATION_FAILURE && retry_failed_registration(event, server, reregister))
    return true;
  if (event.type != sipua::SIPUA_REGISTRATION_TERMINATED) {
    const qint64 count = server->number(QStringLiteral("registerCount"));
    // The count starts at 0 and the test lets 0, 1 and 2 through, so three lookups are made; the
    // next such 401 finds 3 and goes on to the bookkeeping as a failure.
    if (status_of(event) == 401 && !credentials_refused(event) && !server->text(QStringLiteral("password")).isEmpty() &&
        count <= kMost401Retries) {
      server->setValue(count + 1, QStringLiteral("registerCount"));
      iSIPCommands.DNSLookup(*this, {server});
      return false;
    }
  }
  registration_bookkeeping(event, line, server, reregister);
  return true;
}

void NSIP::registration_succeeded(const sipua::sipua_event& event, const ServerPtr& server, bool& reregister) {
  server->setValue(0, QStringLiteral("registerCount"));
  take_service_route(event, *server);
  // With an idle line the subscriptions and the publication are left out, because the registration
  // is about to be replaced and the next success starts them. A busy line keeps its registration
  // and carries on below.
  if (NSIPCommands::RPortNeedsRestart(&event, server->text(QStringLiteral("user"))) && !line_busy(*server)) {
    reregister = true;
    return;
  }
  NSIPCommands::UpdateExpireTime(&event, *server);
  NSIPCommands::StartSubscribeVoiceMailForServer(server);
  if (seams_.book != nullptr)
    NSIPCommands::StartSubscribe(seams_.book->SubscribedUsersForServer(server->text("address")), server, false);
  if (server->text(QStringLiteral("publishSent")) != QLatin1String("Y"))
    NSIPCommands::PublishMyself(event.request, server, false);
}

bool NSIP::retry_failed_registration(const sipua::sipua_event& event, const ServerPtr& server, bool& reregister) {
  const int status = status_of(event);
  if (status == 403 && server->number(QStringLiteral("registerCount")) != kResentAfter403) {
    // Marks the one resend after a 403 as used. As 5 is above kMost401Retries, a 401 that answers
    // the resend gets no new lookup either. The bookkeeping or a success sets the count back to 0.
    server->setValue(kResentAfter403, QStringLiteral("registerCount"));
    take_service_route(event, *server);
    if (NSIPCommands::RPortNeedsRestart(&event, server->text(QStringLiteral("user")))) {
      if (!line_busy(*server)) {
        // The registration id can change: the un-REGISTER must name the live one.
        const int rid = NSIPCommands::SendRegister(*server);
        if (rid >= 0) server->setValue(rid, QStringLiteral("regId"));
        return true;
      }
      reregister = true;
    }
  }
  QString route = server->text(QStringLiteral("dnsRoute"));
  if (status == 482 || event.response == nullptr) {
    if (!route.isEmpty() && !route.endsWith(QStringLiteral("removeRoute>"))) {
      // The mark goes in front of the closing bracket: "<sip:host>" becomes
      // "<sip:host;removeRoute>". The ending is then recognised above, so the route is changed
      // only once.
      route.insert(route.size() - 1, QLatin1String(kRemoveRoute));
      server->setValue(route, QStringLiteral("dnsRoute"));
      Register(server, 0);
      return true;
    }
  }
  // The retry is only posted here, and the function still returns false, so the failure is
  // recorded and announced in the meantime.
  if (event.response == nullptr) schedule_register(server, kTimeoutRetry);
  // A flag left over from before would keep RegistrationManagement from announcing this failure.
  // If reregister was set above, the bookkeeping raises the flag again.
  server->setValue(false, QStringLiteral("reregister"));
  return false;
}

void NSIP::registration_bookkeeping(const sipua::sipua_event& event, CallLine* line, const ServerPtr& server,
                                    bool reregister) {
  server->setValue(0, QStringLiteral("registerCount"));
  if (reregister) {
    // Has to be set before RegistrationManagement, which then records the status without
    // announcing it. The un-REGISTER follows, and its TERMINATED event comes back to the lines
    // below.
    server->setValue(true, QStringLiteral("reregister"));
    RegistrationManagement(event, line, server);
    NSIPCommands::UnRegister(server);
    return;
  }
  // Runs while the flag is still up, so the log-out in the middle of a re-registration stays
  // silent. Only then is the flag cleared and the new REGISTER posted 200 ms later.
  RegistrationManagement(event, line, server);
  if (event.type == sipua::SIPUA_REGISTRATION_TERMINATED && server->number(QStringLiteral("reregister")) != 0) {
    server->setValue(false, QStringLiteral("reregister"));
    schedule_register(server, kReregisterPause);
  }
}

void NSIP::RegistrationManagement(const sipua::sipua_event& event, CallLine* /*line*/, const ServerPtr& server) {
  UpdateServer(*server, event.type, QStringLiteral("status"));
  if (server->number(QStringLiteral("reregister")) != 0) return;
  if (!UpdateSipRegStateForMessage(event, *server)) return;
  emit LoggingChangeNotification();
  SendRegisterNotification(server, 0);
}

bool NSIP::UpdateSipRegStateForMessage(const sipua::sipua_event& event, const NServer& server) {
  const RegistrationNotice* notice = notice_for(event.type);
  if (notice == nullptr) return false;
  const ServerList stored = preferences_.Servers();
  // Forgets accounts that are no longer stored, so one that is added again under the same
  // identifier is announced afresh.
  for (auto it = iSIPRegState.begin(); it != iSIPRegState.end();) {
    const bool known = std::any_of(stored.begin(), stored.end(),
                                   [&](const ServerPtr& account) { return account->identifier() == it.key(); });
    it = known ? std::next(it) : iSIPRegState.erase(it);
  }
  const QString key = server.identifier();
  // The last letter announced is kept per account, so a refreshed registration that finds "I"
  // again makes no second notice. An account without an identifier is never announced.
  if (key.isEmpty() || iSIPRegState.value(key) == QLatin1String(notice->letter)) return false;
  iSIPRegState.insert(key, QString::fromLatin1(notice->letter));
  if (seams_.notices != nullptr)
    seams_.notices->SendEventToGrowl(
        platform::TextFor(NoticeTexts(), notice->name_key),
        platform::TextFor(NoticeTexts(), notice->title_key).arg(server.text(QStringLiteral("user"))),
        notice_description(event, server));
  return true;
}

}  // namespace phone
