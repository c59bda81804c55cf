// Stand-ins of the dialling operations, so that the dial entries can be built and tried before the dialling is in:
// a number fills the dial line on its account while one is logged in; the call button, the message and the
// transfer confirmation do nothing beyond a notice or a refusal.
#include "app/MainWindow/nmain_window.h"
#include "phone/nline.h"
#include "phone/nlines.h"
#include "phone/nsip.h"
#include "phone/nsip_call_events.h"

namespace app {

bool NMainWindow::CallTheNumber(const QString& number, const QString& name, bool /*postponed*/) {
  const phone::ServerList logged = phone::NSIP::LoggedServers();
  if (logged.isEmpty()) return false;
  const qsizetype at = number.indexOf(QLatin1Char('@'));
  const QString dial = at >= 1 ? number.left(at) : number;
  const QString account = at >= 1 ? number.mid(at + 1) : logged.first()->text(QStringLiteral("address"));
  phone::NLine* line = iLines->GetDialLine();
  if (line == nullptr) return false;
  line->SetState(phone::LnStateDialing, phone::ServerPtr());
  const bool on_account = line->SetServerIfLogged(account, true);
  line->setValue(on_account ? dial : dial + QLatin1Char('@') + account, QStringLiteral("dial"));
  if (on_account && name != QLatin1String(kDialNotCall)) AnswerCallPressed();
  return on_account;
}

bool NMainWindow::SmsTheNumber(const QString& number, const QString& name, const QString& body, bool /*postponed*/) {
  SendEventToGrowl(QStringLiteral("GrowlSmsInA"), name, number + QStringLiteral(": ") + body);
  return true;
}

void NMainWindow::AnswerCallPressed() {}

bool NMainWindow::ConfirmReferRequest(const QString& /*target*/, const phone::ServerPtr& /*server*/,
                                      const QString& /*referred_by*/, int call_id) {
  // The transferor learns that no call to the target follows.
  call_events_->SendReferResult(call_id, QStringLiteral("SIP/2.0 603 Declined"));
  return false;
}

}  // namespace app
