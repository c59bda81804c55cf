// The main window's key-to-text table, for platform::TextFor. Main thread only; the table lives for the program.
#pragma once

#include <span>

#include "platform/key_texts.h"

namespace app {

std::span<const platform::KeyText> WindowTexts();

}  // namespace app
