/*
 * Reads and writes the desktop entry that starts the program at login; the entry file is the only
 * state, and each query parses it afresh. A program path becomes an Exec value in three steps:
 * percent signs are doubled, the argument is quoted if needed, then the string escapes of desktop
 * files are applied. Reading undoes these steps in the opposite order before comparing paths. Both
 * directions must change together, or an entry written here would no longer be recognised as the
 * program's own.
 */
#include "platform/autostart_entry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSaveFile>
#include <QStandardPaths>
#include <algorithm>

#include "platform/bundle.h"

namespace platform {

namespace {

constexpr char kGroup[] = "[Desktop Entry]";
constexpr char kHideKey[] = "X-Tavrinolex-Hide";

// Characters that make an Exec argument need double quotes; inside them the last four take a backslash.
constexpr char kReserved[] = " \t\n\"'\\><~|&;$*?#()`";
constexpr char kEscapedInQuotes[] = "\"`$\\";

// The keys of the entry's main group, values as they stand in the file; empty when the file cannot be read.
QMap<QString, QString> read_entry() {
  QMap<QString, QString> keys;
  QFile file(AutostartEntryPath());
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return keys;
  bool in_group = false;
  while (!file.atEnd()) {
    const QString line = QString::fromUtf8(file.readLine()).trimmed();
    if (line.startsWith(QLatin1Char('['))) {
      // Any other header ends the group, so an Exec in a later group cannot replace the main one.
      in_group = line == QLatin1String(kGroup);
      continue;
    }
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    if (!in_group || line.startsWith(QLatin1Char('#')) || equals <= 0) continue;
    // A repeated key keeps its last value, since insert replaces. The value is still escaped here.
    keys.insert(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
  }
  return keys;
}

// An empty map stands for a missing or unreadable file and Hidden=true for an entry switched off;
// both count as no entry.
bool entry_active(const QMap<QString, QString>& keys) {
  return !keys.isEmpty() && keys.value(QStringLiteral("Hidden")) != QLatin1String("true");
}

// The string escapes of desktop-file values: the letter after the backslash and what it stands for. "\\s" (a space)
// is read but never written.
struct ValueEscape {
  char letter;
  char plain;
};
constexpr ValueEscape kValueEscapes[] = {{'\\', '\\'}, {'n', '\n'}, {'t', '\t'}, {'r', '\r'}, {'s', ' '}};

QString unescape_value(const QString& value) {
  QString plain;
  for (qsizetype i = 0; i < value.size(); ++i) {
    if (value[i] != QLatin1Char('\\') || i + 1 == value.size()) {
      plain += value[i];
      continue;
    }
    const QChar next = value[++i];
    const auto* escape = std::find_if(std::begin(kValueEscapes), std::end(kValueEscapes),
                                      [&](const ValueEscape& e) { return next == QLatin1Char(e.letter); });
    // An unknown escape loses its backslash and keeps its letter: \q reads as q.
    plain += escape != std::end(kValueEscapes) ? QChar(QLatin1Char(escape->plain)) : next;
  }
  return plain;
}

QString escape_value(const QString& plain) {
  QString value;
  for (const QChar c : plain) {
    const auto* escape = std::find_if(std::begin(kValueEscapes), std::end(kValueEscapes), [&](const ValueEscape& e) {
      return e.letter != 's' && c == QLatin1Char(e.plain);
    });
    if (escape == std::end(kValueEscapes)) {
      value += c;
    } else {
      value += QLatin1Char('\\') + QChar(QLatin1Char(escape->letter));
    }
  }
  return value;
}

QString quote_argument(const QString& argument) {
  QString quoted = argument;
  // A single % would start a field code, so it is doubled whether or not quotes follow: /opt/a
  // b/5% becomes "/opt/a b/5%%", and /opt/5% becomes /opt/5%%.
  quoted.replace(QLatin1Char('%'), QLatin1String("%%"));
  const bool needs_quotes =
      std::any_of(quoted.cbegin(), quoted.cend(), [](QChar c) { return QByteArray(kReserved).contains(c.toLatin1()); });
  if (!needs_quotes) return quoted;
  QString inside;
  for (const QChar c : quoted) {
    if (c.unicode() < 0x80 && QByteArray(kEscapedInQuotes).contains(c.toLatin1())) inside += QLatin1Char('\\');
    inside += c;
  }
  return QLatin1Char('"') + inside + QLatin1Char('"');
}

// The first argument of an unescaped Exec command line.
QString first_argument(const QString& command) {
  QString argument;
  qsizetype i = 0;
  while (i < command.size() && command[i] == QLatin1Char(' ')) ++i;
  if (i < command.size() && command[i] == QLatin1Char('"')) {
    for (++i; i < command.size(); ++i) {
      if (command[i] == QLatin1Char('"')) return argument;
      // The character after a backslash is taken as it is, so an escaped quote does not end the
      // argument.
      if (command[i] == QLatin1Char('\\') && i + 1 < command.size()) ++i;
      argument += command[i];
    }
    return {};  // no closing quote
  }
  for (; i < command.size() && command[i] != QLatin1Char(' '); ++i) argument += command[i];
  return argument;
}

}  // namespace

QString AutostartEntryPath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart/") +
         QString::fromLatin1(kBundleIdentifier) + QStringLiteral(".desktop");
}

QString ExecValue(const QString& program_path) { return ExecValue(program_path, QLatin1String(kAutostartArgument)); }

QString ExecValue(const QString& program_path, const QString& argument) {
  // The argument is joined unquoted so that a field code survives; quote_argument would turn %u
  // into %%u. A $ in the path ends up behind two backslashes: one from quoting, doubled by
  // escape_value.
  return escape_value(quote_argument(program_path) + QLatin1Char(' ') + argument);
}

QString ProgramOfExec(const QString& exec_value) {
  return first_argument(unescape_value(exec_value)).replace(QLatin1String("%%"), QLatin1String("%"));
}

bool WillStartAtLogin(const QString& program_path) {
  const QMap<QString, QString> keys = read_entry();
  // Paths are compared as text, so an entry naming a copy in another folder does not count.
  return entry_active(keys) && ProgramOfExec(keys.value(QStringLiteral("Exec"))) == program_path;
}

bool WillStartAtLogin() { return WillStartAtLogin(QCoreApplication::applicationFilePath()); }

bool SetStartAtLogin(bool enabled, const QString& program_path) {
  const QString path = AutostartEntryPath();
  // Switching off deletes the file; one already missing counts as success.
  if (!enabled) return !QFile::exists(path) || QFile::remove(path);
  // Read before the file is replaced, so that switching on again carries the hide key over.
  const bool hide = StartsHidden();
  if (!QDir().mkpath(QFileInfo(path).path())) return false;
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) return false;
  QString text = QLatin1String(kGroup) + QStringLiteral("\nType=Application\nName=Tavrinolex\nExec=") +
                 ExecValue(program_path) + QLatin1Char('\n');
  if (hide) text += QLatin1String(kHideKey) + QStringLiteral("=true\n");
  file.write(text.toUtf8());
  // A failed write makes commit return false and leaves the former entry in place.
  return file.commit();
}

bool StartsHidden() {
  const QMap<QString, QString> keys = read_entry();
  return entry_active(keys) && keys.value(QLatin1String(kHideKey)) == QLatin1String("true");
}

bool LaunchedAtLogin(const QStringList& arguments) {
  return arguments.mid(1).contains(QLatin1String(kAutostartArgument));
}

}  // namespace platform
