// The user's mimeapps.list ($XDG_CONFIG_HOME/mimeapps.list): reading and replacing one key of one group, every
// other line kept byte for byte.
//
// Threads: any, one at a time; no state of its own.
#pragma once

#include <QString>

namespace urlhandler {

QString MimeappsListPath();

// The value of `key` in `group` (e.g. "[Default Applications]"); empty when missing or unreadable.
QString MimeappsValue(const QString& group, const QString& key);

// Sets `key`=`value` in `group` (added at the group's end, or a new group at the file's end), the file replaced at
// once. Leaves the file untouched when the value is already there. 0, or the file error that refused it.
int SetMimeappsValue(const QString& group, const QString& key, const QString& value);

}  // namespace urlhandler
