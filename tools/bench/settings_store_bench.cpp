// Start-up of the settings store: a settings file with 5 accounts and two block lists of 100 entries each, the time
// until the account list is ready and the resident memory then; and IsBlock walking a list of 1000 entries. Prints
// figures; nothing is compared against a limit.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <fstream>
#include <string>

#include "engine/media/settings/setting_keys.h"
#include "phone/npreferences.h"
#include "platform/main_thread.h"
#include "platform/user_defaults.h"

namespace {

constexpr int kAccounts = 5;
constexpr int kStartEntries = 100;
constexpr int kWalkEntries = 1000;
constexpr int kStarts = 50;
constexpr int kLookups = 200;

// Gives -1 when no VmRSS line is found. The number parse skips the blanks before the figure and
// stops at the unit after it.
long resident_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// Numbers run upwards from 100000, so 100 entries end at "+49 (30) 100099". Two lists of equal
// length hold the same numbers.
QVariantList block_list(int entries) {
  QVariantList list;
  for (int i = 0; i < entries; ++i) list.append(QVariantMap{{"user", QStringLiteral("+49 (30) %1").arg(100000 + i)}});
  return list;
}

void write_settings(const QString& path) {
  platform::UserDefaults defaults(path);
  QVariantList accounts;
  for (int i = 0; i < kAccounts; ++i) {
    accounts.append(QVariantMap{{"user", QStringLiteral("user%1").arg(i)},
                                {"address", QStringLiteral("sip%1.example.org").arg(i)},
                                {"active", true},
                                {"codecOrder", QVariantList{"1", "PCMU", "2", "PCMA", "3", "GSM"}}});
  }
  defaults.set(setting::kSipArray, accounts);
  defaults.set(setting::kBlock1, block_list(kStartEntries));
  defaults.set(setting::kBlock2, block_list(kStartEntries));
  defaults.set(setting::kNewPrefsFormat, true);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  QTemporaryDir folder;
  const QString path = folder.filePath("settings.json");
  write_settings(path);
  platform::QtMainThread main_thread;

  qint64 total_ns = 0;
  for (int i = 0; i < kStarts; ++i) {
    QElapsedTimer timer;
    timer.start();
    // Each start builds both objects anew from the same file, so opening the settings is part of
    // the measured time, not just initialize().
    platform::UserDefaults defaults(path);
    phone::NPreferences store(defaults, nullptr, main_thread, folder.path());
    store.initialize();
    // A start that doesn't yield the five accounts ends the program with status 1, so no mean is
    // printed for an incomplete load.
    if (store.Servers().size() != kAccounts) return 1;
    // Read before the two objects leave scope, which keeps their destruction out of the total.
    total_ns += timer.nsecsElapsed();
  }
  std::printf("settings store start-up (%d accounts, 2 block lists of %d): %.3f ms mean over %d starts\n", kAccounts,
              kStartEntries, static_cast<double>(total_ns) / 1e6 / kStarts, kStarts);
  std::printf("resident memory after the starts: %ld KiB\n", resident_kib());

  platform::UserDefaults defaults(path);
  // The longer list and its switch are set before the store is constructed over these settings,
  // and outside the timed part.
  defaults.set(setting::kBlock2, block_list(kWalkEntries));
  defaults.set(setting::kBlock2Enabled, true);
  phone::NPreferences store(defaults, nullptr, main_thread, folder.path());
  QElapsedTimer timer;
  timer.start();
  int blocked = 0;
  // The looked-up numbers run from 900000 to 900199 while the list holds 100000 to 100999, so none
  // is listed and no early match should shorten the walk. Adding up the results gives the count of
  // blocked lookups printed below.
  for (int i = 0; i < kLookups; ++i) blocked += store.IsBlock(2, QStringLiteral("+49 30 %1").arg(900000 + i), nullptr);
  // Nanoseconds become milliseconds and are then shared among the lookups: 100 ms for all 200
  // prints as 0.500.
  std::printf("IsBlock over %d entries, user not listed: %.3f ms per lookup (%d blocked)\n", kWalkEntries,
              static_cast<double>(timer.nsecsElapsed()) / 1e6 / kLookups, blocked);
  return 0;
}
