// A contact as the CRM hands it over, and the CRM's name for a number among them. Pure; any thread.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace platform {
class UserDefaults;
}

namespace contacts {

struct CrmContact {
  QString name;
  QStringList phones;
};

// The name of the first contact with a phone whose corrected form equals the number's; else that of the last one
// whose phone ends with it; null when none.
QString CrmNameForNumber(const QList<CrmContact>& contacts, const QString& number,
                         const platform::UserDefaults& defaults);

}  // namespace contacts
