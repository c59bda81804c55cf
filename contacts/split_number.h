// Splitting a dialled address into its number and account parts (NAddrBook's SplitNumber:number:server:).
// Pure function; any thread.
#pragma once

#include <QString>

namespace contacts {

// Drops a leading "sip://", "tel://", "sip:" or "tel:" (case as written), then splits at the first "@" found after
// the first character: true with both parts written. Without such an "@" the whole rest is the number, the server is
// left null and the result is false. Each out-parameter is written only when given.
bool SplitNumber(const QString& text, QString* number, QString* server);

}  // namespace contacts
