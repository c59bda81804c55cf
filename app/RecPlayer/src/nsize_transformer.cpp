// Byte counts as the recordings table shows them.
#include <array>

#include "app/RecPlayer/value_transformers.h"

namespace recplayer {
namespace {

struct SizeUnit {
  qint64 divisor;
  const char* name;
};

// Each unit takes over at 1,025 of the unit below.
constexpr std::array<SizeUnit, 4> kUnits = {{{1LL << 30, "G"}, {1LL << 20, "M"}, {1LL << 10, "K"}, {1, ""}}};

}  // namespace

QString NSizeTransformer::transformedValue(qint64 bytes) {
  for (const SizeUnit& unit : kUnits) {
    if (unit.divisor == 1 || bytes >= 1025 * (unit.divisor / 1024)) {
      return QStringLiteral("%1 %2B").arg(bytes / unit.divisor).arg(QLatin1String(unit.name));
    }
  }
  return {};
}

QString NSizeTransformer::transformedValue(const QVariant& bytes) {
  bool is_number = false;
  const qint64 count = bytes.toLongLong(&is_number);
  return is_number ? transformedValue(count) : QString();
}

}  // namespace recplayer
