// The message pane's texts by key; a key without an entry gives itself. Any thread (the table is constant).
#pragma once

#include <QString>

namespace contacts {

QString SmsText(const char* key);

}  // namespace contacts
