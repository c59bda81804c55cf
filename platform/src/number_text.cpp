// Numbers read from the start of a text.
#include "platform/number_text.h"

#include <cerrno>
#include <cstdlib>

namespace platform {
namespace {

// strtoll and strtod stop at the first character that is no part of a number; nothing read means no number.
template <typename Number, typename Parse>
std::optional<Number> parse_start(const QString& text, Parse parse) {
  const QByteArray bytes = text.toLatin1();
  const char* start = bytes.constData();
  char* end = nullptr;
  errno = 0;
  const Number number = parse(start, &end);
  if (end == start || errno == ERANGE) return std::nullopt;
  return number;
}

}  // namespace

std::optional<qint64> leading_integer(const QString& text) {
  return parse_start<qint64>(text, [](const char* start, char** end) { return std::strtoll(start, end, 10); });
}

std::optional<double> leading_real(const QString& text) {
  return parse_start<double>(text, [](const char* start, char** end) { return std::strtod(start, end); });
}

bool is_number(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
      return true;
    default:
      return false;
  }
}

}  // namespace platform
