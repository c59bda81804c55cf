// The numbers the plug-ins hand to the program: what its entries accept.
//
// Threads: any; a pure check.
#pragma once

#include <QByteArray>

namespace plugin_kit {

// Whether the UTF-8 number is not empty, holds no control characters and fits `bound` bytes with its terminating zero
// byte.
bool IsDialableNumber(const QByteArray& number, int bound);

}  // namespace plugin_kit
