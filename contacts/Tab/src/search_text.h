// The text the search runs on: its first line, at most 256 characters. Any thread.
#pragma once

#include <QString>

namespace contacts {

inline constexpr int kSearchTextLimit = 256;

QString SearchText(const QString& typed);

}  // namespace contacts
