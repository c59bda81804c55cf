// Cutting a typed or pasted search text.
#include "search_text.h"

#include <QRegularExpression>

namespace contacts {

QString SearchText(const QString& typed) {
  const qsizetype end = typed.indexOf(QRegularExpression(QStringLiteral("[\\r\\n]")));
  return typed.left(end < 0 ? typed.size() : end).left(kSearchTextLimit);
}

}  // namespace contacts
