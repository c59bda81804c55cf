// The key-to-text table of the phone core's windows, for platform::TextFor. Any thread; a constant table.
#pragma once

#include <span>

#include "platform/key_texts.h"

namespace phone {

std::span<const platform::KeyText> PhoneWindowTexts();

}  // namespace phone
