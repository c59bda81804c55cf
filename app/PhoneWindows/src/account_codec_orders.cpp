// The codec orders of the accounts page: after the pending edits were saved, every account without an order gets
// the default one, and orders chosen in the codec-order sheets reach the stored accounts.
#include "app/PhoneWindows/accounts_page.h"
#include "engine/media/settings/setting_keys.h"
#include "phone/nserver.h"
#include "platform/user_defaults.h"

namespace phone {

void AccountsPage::store_codec_orders() {
  if (iSipArray.rowCount() == 0) return;
  QVariantList stored = services_.defaults.array(setting::kSipArray);
  const bool stored_empty = stored.isEmpty();
  for (int i = 0; i < iSipArray.rowCount(); ++i) {
    QVariantMap account = iSipArray.account(i);
    if (account.value(QStringLiteral("codecOrder")).toList().isEmpty()) {
      account.insert(QStringLiteral("codecOrder"), NServer::DefaultAudioCodecOrder());
      iSaveAudioCodecOrder = true;
    }
    if (account.value(QStringLiteral("videoCodecOrder")).toList().isEmpty()) {
      account.insert(QStringLiteral("videoCodecOrder"), NServer::DefaultVideoCodecOrder());
      iSaveVideoCodecOrder = true;
    }
    if (stored_empty || (!iSaveAudioCodecOrder && !iSaveVideoCodecOrder)) continue;
    if (i >= stored.size()) {
      stored.append(account);
      continue;
    }
    QVariantMap target = stored.at(i).toMap();
    if (iSaveAudioCodecOrder) target.insert(QStringLiteral("codecOrder"), account.value(QStringLiteral("codecOrder")));
    if (iSaveVideoCodecOrder) {
      target.insert(QStringLiteral("videoCodecOrder"), account.value(QStringLiteral("videoCodecOrder")));
    }
    stored[i] = target;
  }
  services_.defaults.set(setting::kSipArray, stored);
  iSaveAudioCodecOrder = false;
  iSaveVideoCodecOrder = false;
}

}  // namespace phone
