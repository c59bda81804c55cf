// The text of one part of the trace ring: the wrap cuts wherever it falls, so a part may begin or end inside a
// UTF-8 sequence.
#pragma once

#include <QByteArray>
#include <QString>

namespace phone {

// The UTF-8 bytes as text, without a cut sequence at either end (only that character is lost).
QString whole_characters(const QByteArray& bytes);

}  // namespace phone
