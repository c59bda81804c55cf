// The key-to-text table of the registration, presence and message notices, the watcher question and the call lines,
// for platform::TextFor. Any thread; a constant table.
#pragma once

#include <span>

#include "platform/key_texts.h"

namespace phone {

std::span<const platform::KeyText> NoticeTexts();

}  // namespace phone
