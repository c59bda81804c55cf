// An address book stand-in for the window tests: it names the numbers it is given, sends or refuses every message,
// and records the messages, new-message selections and Daylite requests it is handed. Main thread only.
#pragma once

#include <QMap>
#include <QStringList>

#include "app/MainWindow/address_book_seam.h"

namespace shell_test {

class StandInAddressBook final : public app::AddressBookSeam {
 public:
  QString NameForNumber(const QString& number, QString& abid) override {
    abid.clear();
    return names.value(number);
  }
  bool SmsTheNumber(const QString& number, const QString& body) override {
    sent.append(number + QLatin1Char(':') + body);
    return sends;
  }
  void KeyDownEvent(QKeyEvent* /*event*/) override {}
  void SetDayLite(bool /*on*/) override {}
  void SelectUserWithNewMessage() override { ++selections; }
  void ShowInDaylite(const QString& name) override { daylite.append(name); }

  QMap<QString, QString> names;
  bool sends = false;
  QStringList sent;  // "number:body"
  int selections = 0;
  QStringList daylite;
};

}  // namespace shell_test
