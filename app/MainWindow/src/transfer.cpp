// Dialling's transfers from the main window: the transfer button, a transfer request from a call's peer with its
// question, the placing of the transfer target, and the redial menus of the menu buttons.
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

#include "app/MainWindow/main_window_tags.h"
#include "app/MainWindow/nmain_window.h"
#include "app/MainWindow/window_texts.h"
#include "dialling.h"
#include "engine/media/settings/setting_keys.h"
#include "phone/line_keys.h"
#include "phone/ncalls.h"
#include "phone/nlines.h"
#include "phone/nsip.h"
#include "phone/nsip_commands.h"
#include "platform/user_defaults.h"

namespace app {

namespace {

constexpr int kDialledButtonTag = KeyViewTag::kRedial;
constexpr int kMissedButtonTag = CallViewTag::kOutput;
constexpr const char* kDeclined = "SIP/2.0 603 Declined";

// A menu title shows "&" as it stands (Qt reads "&x" as a shortcut).
QString menu_text(const QString& text) {
  QString escaped = text;
  return escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

}  // namespace

// Number 100 with the name Ann gives "Ann (100)"; with no name, or a name equal to the number, it
// gives "100". For kP2PNumber the name stands in for the number.
QString Dialling::RedialTitle(const QVariantMap& entry) {
  QString number = entry.value(QStringLiteral("number")).toString();
  const QString name = entry.value(QStringLiteral("name")).toString();
  if (number == QLatin1String(NMainWindow::kP2PNumber)) return QStringLiteral("%1 (P2P)").arg(name);
  // The two-argument arg() fills both places in one pass, so a "%2" inside a name is not replaced.
  if (!name.isEmpty() && name != number) return QStringLiteral("%1 (%2)").arg(name, number);
  return number;
}

// Null means there is no menu to show, either because the tag belongs to neither menu button or
// because its list is empty. The caller owns the menu returned.
std::unique_ptr<QMenu> Dialling::RedialMenuFor(int tag) {
  if (tag != kDialledButtonTag && tag != kMissedButtonTag) return nullptr;
  const QVariantList entries = services_.calls.LastNumbers(tag == kDialledButtonTag ? 0 : 2);
  if (entries.isEmpty()) return nullptr;
  // The menu button gives it its font.
  auto menu = std::make_unique<QMenu>(platform::TextFor(WindowTexts(), "VDListMenuDial"));
  menu->setToolTipsVisible(true);
  for (const QVariant& each : entries) {
    const QVariantMap entry = each.toMap();
    QAction* item = menu->addAction(menu_text(RedialTitle(entry)));
    item->setData(entry);
    const QString server = entry.value(QStringLiteral("server")).toString();
    if (!server.isEmpty()) item->setToolTip(server);
    // The entry is captured by value, since the list it comes from is gone by the time the user
    // picks an item.
    connect(item, &QAction::triggered, this, [this, entry] { CallLastNumberFromMenu(entry); });
  }
  return menu;
}

// A transfer takes two presses. The first, on a connected or held call, starts it and marks that
// line with kTransferLine; the second, on the line dialling the target, joins the two. In other
// states the button does nothing.
void Dialling::CallTransfer() {
  phone::NLine* line = services_.lines.CurrentLine();
  if (line == nullptr) return;
  const int state = line->State();
  if (state == phone::LnStateConnected || state == phone::LnStateHolded2) {
    services_.actions.TransferCall(*line);
    line->setValue(true, phone::line_key::kTransferLine);
  } else if (state == phone::LnStateDialing) {
    phone::NLine* transferred = services_.lines.GetTransferLine();
    if (transferred == nullptr) return;
    // The mark moves from the transferred line to the target before the two are joined, so
    // BlindConnection meets both lines with their final roles.
    transferred->setValue(false, phone::line_key::kTransferLine);
    line->setValue(true, phone::line_key::kTransferTargetLine);
    services_.actions.BlindConnection(*line, *transferred);
  }
}

// True means the request was taken on, not that it was accepted: the user may still be deciding,
// and a refusal goes out later through SendReferResult.
bool Dialling::ConfirmReferRequest(const QString& target, const phone::ServerPtr& server, const QString& referred_by,
                                   int call_id) {
  // A copy is needed because the answer arrives after this method has returned, when the caller's
  // references may no longer be valid.
  ReferRequest request{target, server, referred_by, call_id};
  if (services_.defaults.boolean(setting::kAdvAutoRefer)) {
    ReferConfirmation(true, request);
    return true;
  }
  // Window-modal, so the calls go on while the user decides; the texts come from the peer and show as plain text.
  auto* question = new QMessageBox(QMessageBox::Question, QStringLiteral("Call forwarding request received"),
                                   QStringLiteral("Call forwarding request received"), QMessageBox::NoButton,
                                   services_.window.Window());
  question->setObjectName(QStringLiteral("ReferQuestion"));
  question->setTextFormat(Qt::PlainText);
  question->setInformativeText(
      QStringLiteral("Server: %1\nNumber: %2")
          .arg(server != nullptr ? server->text(QStringLiteral("address")) : QString(), target));
  QPushButton* accept = question->addButton(QStringLiteral("Accept"), QMessageBox::AcceptRole);
  question->addButton(QStringLiteral("Reject"), QMessageBox::RejectRole);
  question->setDefaultButton(accept);
  question->setWindowModality(Qt::WindowModal);
  // The box frees itself once closed, so nothing here keeps a pointer to it.
  question->setAttribute(Qt::WA_DeleteOnClose);
  // Whatever closes the box other than the Accept button counts as a rejection, so the transferor
  // is answered then too. With this object as the context, no answer is delivered after it is
  // destroyed.
  connect(question, &QMessageBox::finished, this,
          [this, question, accept, request] { ReferConfirmation(question->clickedButton() == accept, request); });
  // Returns at once, unlike exec(), so the handler has to be connected beforehand.
  question->open();
  return true;
}

// Both ways to fail, the user's rejection and a target that finds no line, answer the transferor
// with the same 603. When the call is placed, no result is sent from here.
void Dialling::ReferConfirmation(bool accepted, const ReferRequest& request) {
  // The transferor learns that no call to the target follows.
  if (!accepted) {
    services_.events.SendReferResult(request.call_id, QString::fromLatin1(kDeclined));
    return;
  }
  QString target = request.target;
  // "sip:200@host" becomes "200@host"; a target without that prefix is dialled as it came.
  if (target.startsWith(QLatin1String("sip:"))) target.remove(0, 4);
  qInfo("call the number: %s %d", qPrintable(target), request.call_id);
  const QString address = request.server != nullptr ? request.server->text(QStringLiteral("address")) : QString();
  if (!CallTheNumberReferredBy(target, address, request.referred_by, request.call_id))
    services_.events.SendReferResult(request.call_id, QString::fromLatin1(kDeclined));
}

// Fails only when GetReferLine gives no line, and that is checked before the window comes to the
// front, so a failed request disturbs neither the window nor a line's values.
bool Dialling::CallTheNumberReferredBy(const QString& number, const QString& server, const QString& referred_by,
                                       int call_id) {
  qInfo("CTN:%s referredby:%s", qPrintable(number), qPrintable(referred_by));
  phone::NLine* line = services_.lines.GetReferLine(referred_by);
  if (line == nullptr) return false;
  bring_phone_to_front();
  // The line stays in LnStateHolded while its values are filled in and turns LnStateConnected only
  // afterwards, so whatever acts on that change, and the ReInitBlindConnectionLine call after it,
  // finds the number, referrer, account and call id in place.
  services_.lines.SetState(phone::LnStateHolded, nullptr, *line);
  line->setValue(number, phone::line_key::kDial);
  line->setValue(referred_by, phone::line_key::kReferredBy);
  // The result is not looked at: an account that is not logged in does not stop the transfer here.
  line->SetServerIfLogged(server, false);
  line->setValue(call_id, phone::line_key::kReferredCallId);
  services_.lines.SetState(phone::LnStateConnected, nullptr, *line);
  phone::NSIPCommands::ReInitBlindConnectionLine(line);
  return true;
}

}  // namespace app
