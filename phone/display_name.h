// The display names of callers and watchers as the program shows them.
#pragma once

#include <QString>

namespace phone {

// Remove203302From: the UTF-8 text with every byte pair 0x83 0xC2 removed; null for null.
QString Remove203302From(const char* text);

}  // namespace phone
