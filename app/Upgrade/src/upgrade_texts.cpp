#include "upgrade_texts.h"

#include "platform/key_texts.h"

// The table is a resource of this static library: registered by hand, since nothing else refers to it.
static void register_upgrade_texts() { Q_INIT_RESOURCE(upgrade); }

namespace upgrade {
namespace {

platform::KeyTextTable read_table() {
  register_upgrade_texts();
  return platform::KeyTextTable(QStringLiteral(":/texts/upgrade.json"));
}

}  // namespace

std::span<const platform::KeyText> UpgradeTexts() {
  static const platform::KeyTextTable table = read_table();
  return table.entries();
}

}  // namespace upgrade
