/*
 * Checks what a plugin or command hands over, passes the number through BoundedNumber with that
 * entry's own limit, and gives it to the application to dial; the int returned is 0 or a refusal
 * code.
 */
#include "app/MainWindow/plugin_events.h"

#include <QMetaType>
#include <optional>

#include "app/MainWindow/dial_entry_texts.h"
#include "app/MainWindow/tavrinolex_application.h"

namespace app {

namespace {

std::optional<QByteArray> number_bytes(const QVariant& item) {
  if (item.typeId() == QMetaType::QByteArray) return item.toByteArray();
  if (item.typeId() == QMetaType::QString) return item.toString().toUtf8();
  return std::nullopt;
}

}  // namespace

int DayLitePluginHandler(const QVariantList& info, TavrinolexApplication& application) {
  // A list of another length is ignored with 0, the same answer as a dialled number; info[0] is
  // never read.
  if (info.size() != 3) return 0;
  const std::optional<QByteArray> number = number_bytes(info[1]);
  if (!number) return kWrongItemType;
  if (info[2].typeId() != QMetaType::Short) return kWrongItemType;
  // Only the low byte decides: 1 dials at once, 256 (0x0100) does not.
  const auto flag = static_cast<quint16>(info[2].value<short>());
  application.CallDial(BoundedNumber(*number, kDialerNumberBytes), (flag & 0xFF) != 0);
  return 0;
}

int CommandCallback(const QByteArray& number, TavrinolexApplication& application) {
  if (number.isEmpty()) return kNoNumber;
  application.DialHandler(BoundedNumber(number, kAddressBookNumberBytes), false);
  return 0;
}

}  // namespace app
