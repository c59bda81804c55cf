// The fixed provider table.
#include "app/PhoneWindows/provider_presets.h"

namespace phone {

// Supplies the provider presets in a fixed order, each with a name, its web addresses and a SIP
// host. The list is built on the first call and lasts until the program ends, so callers share one
// list and may keep the reference.
const QList<ProviderPreset>& ProviderPresets() {
  // The second provider's directory is its add-funds page.
  static const QList<ProviderPreset> presets{
      {QStringLiteral("Example Voice"), QStringLiteral("https://www.example.com/signup"),
       QStringLiteral("https://www.example.com/funds"), QStringLiteral("https://www.example.com/directory"),
       QStringLiteral("sip.example.com")},
      {QStringLiteral("Example Net Phone"), QStringLiteral("https://join.example.net/"),
       QStringLiteral("https://pay.example.net/"), QStringLiteral("https://pay.example.net/"),
       QStringLiteral("voip.example.net")},
      {QStringLiteral("Example Org Calls"), QStringLiteral("https://example.org/register"),
       QStringLiteral("https://example.org/credit"), QStringLiteral("https://example.org/numbers"),
       QStringLiteral("sip.example.org")},
  };
  return presets;
}

}  // namespace phone
