/*
 * Passes dial, message and transfer requests on to the delegate, settling first which name goes
 * with the number: none to call at once, kDialNotCall to dial without calling, or the address
 * book's name for a message.
 */
#include "app/MainWindow/tavrinolex_application.h"

#include "app/MainWindow/dial_entry_texts.h"
#include "app/MainWindow/nmain_window.h"
#include "contacts/split_number.h"

namespace app {

void TavrinolexApplication::CallDialDirect(const QString& target, const phone::ServerPtr& server,
                                           const QString& referred_by, int call_id) {
  delegate_.ConfirmReferRequest(target, server, referred_by, call_id);
}

// Also changes the caller's argument: number is left unescaped, whether the name or the number is
// returned.
QString TavrinolexApplication::ConvertNumber(QString& number) const {
  number = UnescapedNumber(number);
  QString abid;
  const QString name = delegate_.AddressBook().NameForNumber(number, abid);
  return name.isEmpty() ? number : name;
}

void TavrinolexApplication::CallDial(const QString& number, bool now) {
  if (number.isEmpty()) return;
  const QString name = now ? QString() : QString::fromLatin1(NMainWindow::kDialNotCall);
  // A refusal has queued a postponed action; pressing the call button now would dial something else.
  delegate_.CallTheNumber(number, name, false);
}

void TavrinolexApplication::DialHandler(const QString& number, bool editable) { CallDial(number, !editable); }

// Only the part without the server is unescaped and looked up; the message goes to the number as
// given, server included.
void TavrinolexApplication::SendSMSHandler(const QString& number, const QString& text) {
  QString number_part;
  contacts::SplitNumber(number, &number_part, nullptr);
  const QString name = ConvertNumber(number_part);
  delegate_.SmsTheNumber(number, name, text, false);
}

}  // namespace app
