// The names the CRM gave callers while the process runs (sDayLiteUsers): the call lines show such a name as the CRM's
// and forget it when the call ends. Main thread; the owner keeps it beside the address book's names.
#pragma once

#include <QString>
#include <QStringList>

#include "phone/line_seams.h"

namespace contacts {

class DayliteUsers final : public phone::DayliteNames {
 public:
  // Each find is appended again, so a name found twice stands twice.
  void Add(const QString& name) { names_.append(name); }
  bool IsDayliteUser(const QString& name) const override { return names_.contains(name); }
  // Removes every entry of the name.
  void RemoveDayliteUser(const QString& name) override { names_.removeAll(name); }

 private:
  QStringList names_;
};

}  // namespace contacts
