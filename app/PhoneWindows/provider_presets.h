// The provider presets of the preferences window: three fixed providers, each with its pages and the registrar
// host an account of it registers at. The names are the reserved example domains (RFC 2606): no real provider is
// named, and nothing of the program reaches one by default.
//
// Any thread; the table is constant and lives for the process.
#pragma once

#include <QList>
#include <QString>

namespace phone {

struct ProviderPreset {
  QString name;
  QString signup_page;
  QString funds_page;
  QString directory_page;
  QString registrar;
};

// iProvLinks: the three presets in the provider pop-up's order.
const QList<ProviderPreset>& ProviderPresets();

}  // namespace phone
