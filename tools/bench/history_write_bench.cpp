// One call-history write, as every added call, duration and deletion makes it: a settings file with 5 accounts and
// a full history of 75 rows, the time of one AddCall (which writes the whole settings document) and the bytes
// written. Prints figures; nothing is compared against a limit.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "engine/media/settings/setting_keys.h"
#include "phone/ncalls.h"
#include "platform/user_defaults.h"

namespace {

constexpr int kAccounts = 5;
constexpr int kWrites = 200;

void write_accounts(platform::UserDefaults& defaults) {
  QVariantList accounts;
  for (int i = 0; i < kAccounts; ++i) {
    accounts.append(QVariantMap{{"user", QStringLiteral("user%1").arg(i)},
                                {"address", QStringLiteral("sip%1.example.org").arg(i)},
                                {"alias", QStringLiteral("Account %1").arg(i)},
                                {"active", true},
                                {"codecOrder", QVariantList{"1", "PCMU", "2", "PCMA", "3", "GSM"}}});
  }
  defaults.set(setting::kSipArray, accounts);
}

std::shared_ptr<phone::NCRow> row(int i) {
  return std::make_shared<phone::NCRow>(QStringLiteral("Caller %1").arg(i), QStringLiteral("+4930%1").arg(100000 + i),
                                        QStringLiteral("sip%1.example.org").arg(i % kAccounts), QString(),
                                        QStringLiteral("Account %1").arg(i % kAccounts));
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  QTemporaryDir folder;
  const QString path = folder.filePath("settings.json");
  platform::UserDefaults defaults(path);
  write_accounts(defaults);
  phone::NCalls calls(defaults, nullptr, nullptr);
  for (int i = 0; i < 3 * phone::NCalls::kMaxRows; ++i) calls.AddCall(row(i), i % 3);

  std::vector<double> times_ms;
  for (int i = 0; i < kWrites; ++i) {
    QElapsedTimer timer;
    timer.start();
    calls.AddCall(row(1000 + i), phone::NCalls::Dialled);
    times_ms.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
  }
  std::sort(times_ms.begin(), times_ms.end());
  std::printf("history write (%d accounts, %d rows): median %.3f ms, 95th percentile %.3f ms over %d writes\n",
              kAccounts, 3 * phone::NCalls::kMaxRows, times_ms[times_ms.size() / 2],
              times_ms[times_ms.size() * 95 / 100], kWrites);
  std::printf("bytes written per history write: %lld\n", static_cast<long long>(QFileInfo(path).size()));
  return 0;
}
