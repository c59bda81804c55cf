// The update windows' key-to-text table ("upgrade"), for platform::TextFor. Main thread only; the table lives for
// the program.
#pragma once

#include <span>

#include "platform/key_texts.h"

namespace upgrade {

std::span<const platform::KeyText> UpgradeTexts();

}  // namespace upgrade
