// The key-to-text tables of the windows and notices, and the one lookup over them: a key the table has no text for
// reads as itself. A table is built in (a constant array) or read from a JSON resource (one object of key to text).
//
// Any thread. A read table owns its texts; the entries it hands out live as long as it does.
#pragma once

#include <QByteArrayList>
#include <QString>
#include <span>
#include <vector>

namespace platform {

struct KeyText {
  const char* key;
  const char* text;
};

// The text of the key in the table, else the key itself.
QString TextFor(std::span<const KeyText> table, const char* key);

class KeyTextTable {
 public:
  // Reads the JSON resource; an unreadable one gives an empty table.
  explicit KeyTextTable(const QString& resource);
  std::span<const KeyText> entries() const { return entries_; }

 private:
  QByteArrayList strings_;
  std::vector<KeyText> entries_;
};

}  // namespace platform
