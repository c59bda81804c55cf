#include "app/MainWindow/window_texts.h"

#include "platform/key_texts.h"

// The table is a resource of this static library: registered by hand, since nothing else refers to it.
static void register_window_texts() { Q_INIT_RESOURCE(main_window); }

namespace app {

namespace {

platform::KeyTextTable read_table() {
  register_window_texts();
  return platform::KeyTextTable(QStringLiteral(":/texts/main_window.json"));
}

}  // namespace

std::span<const platform::KeyText> WindowTexts() {
  static const platform::KeyTextTable table = read_table();
  return table.entries();
}

}  // namespace app
