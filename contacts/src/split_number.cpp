/*
 * Splits a SIP or telephone address into user part and server at the first @, after removing one
 * leading scheme.
 */
#include "contacts/split_number.h"

namespace contacts {

namespace {

QString without_scheme(const QString& text) {
  for (const char* prefix : {"sip://", "tel://", "sip:", "tel:"})
    if (text.startsWith(QLatin1String(prefix))) return text.mid(static_cast<qsizetype>(qstrlen(prefix)));
  return text;
}

}  // namespace

bool SplitNumber(const QString& text, QString* number, QString* server) {
  const QString rest = without_scheme(text);
  const qsizetype at = rest.indexOf(QLatin1Char('@'));
  // An @ at position 0 has no user part before it, so the whole text becomes the number.
  if (at >= 1) {
    if (number != nullptr) *number = rest.left(at);
    if (server != nullptr) *server = rest.mid(at + 1);
    return true;
  }
  if (number != nullptr) *number = rest;
  if (server != nullptr) *server = QString();
  return false;
}

}  // namespace contacts
