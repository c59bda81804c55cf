// The message history's SQLite file: checks before opening, the schema and its versions, and the row operations,
// each its own committed statement or transaction with bound values.
#include "contacts/SMS/sms_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QtDebug>
#include <array>
#include <atomic>
#include <cstring>
#include <span>

namespace contacts {

namespace {

// Keeps conversations and their messages in a SQLite database behind a Qt SQL connection that
// belongs to one store. Construction tries the file first and falls back to a database in memory;
// both ways run the same connection settings and schema upgrade, so the row operations work alike
// on either. Once that is done, the row operations prepare a statement, bind its values and run
// it. Failures come back as -1, false or an empty list, and the writing operations also log them.
constexpr char kBundleIdentifier[] = "com.qelm.Tavrinolex";
constexpr int kHeaderSize = 100;
// SQLite keeps the user version here as four bytes, most significant first.
constexpr int kUserVersionOffset = 60;
// Spliced into the SQL text by retype_file_rows, since a bound value cannot stand for a whole
// list.
constexpr char kFileRowTypes[] = "(7, 8, 9, 10, 15, 16, 17)";

// Each schema step brings the file from its index to the next version.
constexpr std::array<const char*, 3> kSchemaVersion1 = {
    "CREATE TABLE IF NOT EXISTS Users (id INTEGER PRIMARY KEY, number TEXT NOT NULL, name TEXT, server TEXT)",
    "CREATE TABLE IF NOT EXISTS Messages (id INTEGER PRIMARY KEY, user INTEGER NOT NULL REFERENCES Users(id) ON "
    "DELETE CASCADE, msg TEXT NOT NULL, type INTEGER NOT NULL, date INTEGER NOT NULL)",
    "CREATE INDEX IF NOT EXISTS MessagesByUserDate ON Messages(user, date)",
};

// Entry n takes a file from version n to n + 1. Raising kVersion needs a new list here: an entry
// left out would be an empty span, and upgrade would raise the version without changing the
// schema.
constexpr std::array<std::span<const char* const>, SmsStore::kVersion> kSteps = {kSchemaVersion1};

void log_save_error(const QString& error) {
  qWarning().noquote() << QStringLiteral("Error while saving\n%1").arg(error);
}

// The user version from the file's header; -1 when the file is no SQLite database, 0 when it is empty.
int header_version(int fd) {
  std::array<unsigned char, kHeaderSize> header{};
  const ssize_t got = pread(fd, header.data(), header.size(), 0);
  if (got == 0) return 0;
  static constexpr char kMagic[] = "SQLite format 3";
  // A file of 1 to 99 bytes is refused as well. sizeof counts the terminating zero, which is part
  // of SQLite's 16-byte signature.
  if (got < kHeaderSize || memcmp(header.data(), kMagic, sizeof kMagic) != 0) return -1;
  const unsigned char* v = header.data() + kUserVersionOffset;
  // Bytes 0, 0, 1, 2 give 258. A set top bit makes the result negative, which open_file refuses
  // like a foreign file.
  return static_cast<int>((unsigned{v[0]} << 24) | (unsigned{v[1]} << 16) | (unsigned{v[2]} << 8) | unsigned{v[3]});
}

// Qt finds connections by name across the process, so two stores sharing a name would take each
// other's connection.
QString next_connection_name() {
  static std::atomic<int> count{0};
  return QStringLiteral("sms_store_%1").arg(count++);
}

}  // namespace

QString SmsStore::default_path() {
  const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  QDir().mkpath(base);
  const QString folder = base + QLatin1Char('/') + QLatin1String(kBundleIdentifier);
  // Made with mkdir so that a new folder is open to its owner only. The result is not checked: an
  // existing folder is the usual case, and any other failure shows when the file is opened.
  mkdir(QFile::encodeName(folder).constData(), S_IRWXU);
  return folder + QStringLiteral("/SMS.dat");
}

SmsStore::SmsStore(const QString& path) : connection_(next_connection_name()) {
  if (!open_file(path)) open_memory();
  // Runs at each start on whichever database was opened: a row of type 15 becomes 10, while 9 and
  // 17 stay as they are.
  if (!exec(QStringLiteral("UPDATE Messages SET type = 10 WHERE type IN (7, 8, 15, 16)")))
    log_save_error(db_.lastError().text());
}

SmsStore::~SmsStore() {
  db_.close();
  // The member must let go of the connection before removeDatabase, which otherwise warns that it
  // is still in use.
  db_ = QSqlDatabase();
  QSqlDatabase::removeDatabase(connection_);
}

bool SmsStore::open_file(const QString& path) {
  const int fd =
      open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) {
    open_error_ = QStringLiteral("%1 cannot be opened: %2").arg(path, QString::fromLocal8Bit(strerror(errno)));
  } else {
    const int version = header_version(fd);
    close(fd);
    if (version < 0) open_error_ = QStringLiteral("%1 is no message history").arg(path);
    if (version > kVersion) open_error_ = QStringLiteral("%1 is of a newer version (%2)").arg(path).arg(version);
  }
  // Returns before a connection is added, so a refused file is never handed to SQLite.
  if (!open_error_.isEmpty()) return false;
  db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
  db_.setDatabaseName(path);
  if (db_.open() && prepare_connection() && upgrade(path)) return true;
  // upgrade may already have set a more exact reason, which is kept.
  if (open_error_.isEmpty()) open_error_ = QStringLiteral("%1 cannot be used: %2").arg(path, db_.lastError().text());
  db_.close();
  // Frees the connection name, which open_memory registers again.
  db_ = QSqlDatabase();
  QSqlDatabase::removeDatabase(connection_);
  return false;
}

void SmsStore::open_memory() {
  qWarning().noquote() << QStringLiteral("The message history is kept in memory only: %1").arg(open_error_);
  db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
  db_.setDatabaseName(QStringLiteral(":memory:"));
  // The empty path tells upgrade that there is no file to copy. If this fails too, the store stays
  // without a usable database and its operations report failure.
  if (!db_.open() || !prepare_connection() || !upgrade({})) qWarning() << db_.lastError().text();
}

// Foreign keys are a setting of the connection, not of the file, and remove_user relies on them.
// They cannot be switched inside a transaction, so this has to run before upgrade.
bool SmsStore::prepare_connection() {
  return exec(QStringLiteral("PRAGMA journal_mode = WAL")) && exec(QStringLiteral("PRAGMA synchronous = FULL")) &&
         exec(QStringLiteral("PRAGMA foreign_keys = ON"));
}

// Brings the file to kVersion, each step in one transaction; a file already in use is copied first.
bool SmsStore::upgrade(const QString& path) {
  QSqlQuery query(db_);
  if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next()) return false;
  const int version = query.value(0).toInt();
  if (version > kVersion) {
    open_error_ = QStringLiteral("%1 is of a newer version (%2)").arg(path).arg(version);
    return false;
  }
  // A file at version 0 starts with the first list. Steps commit one by one, so a failure leaves
  // the file at the last version it reached.
  for (int step = version; step < kVersion; ++step) {
    if (step > 0 && !path.isEmpty()) {
      QSqlQuery backup(db_);
      backup.prepare(QStringLiteral("VACUUM INTO ?"));
      backup.addBindValue(QStringLiteral("%1.v%2.bak").arg(path).arg(step));
      if (!backup.exec()) return false;
    }
    if (!db_.transaction()) return false;
    bool done = true;
    for (const char* statement : kSteps.at(static_cast<size_t>(step)))
      done = done && exec(QString::fromLatin1(statement));
    done = done && exec(QStringLiteral("PRAGMA user_version = %1").arg(step + 1));
    if (!done || !db_.commit()) {
      db_.rollback();
      return false;
    }
  }
  return true;
}

// Takes a single statement: the SQLite driver refuses several in one string, which is why the
// schema is a list.
bool SmsStore::exec(const QString& sql) const {
  QSqlQuery query(db_);
  return query.exec(sql);
}

QList<SmsUser> SmsStore::users() const {
  QList<SmsUser> users;
  QSqlQuery query(db_);
  if (!query.exec(QStringLiteral("SELECT id, number, name, server FROM Users"))) return users;
  while (query.next())
    users.append(SmsUser{query.value(0).toLongLong(), query.value(1).toString(), query.value(2).toString(),
                         query.value(3).toString()});
  return users;
}

// Returns the new row's id, or -1. Empty names and servers are stored as NULL and read back by
// users() as empty strings. Numbers are not unique: adding one twice makes two rows.
qint64 SmsStore::add_user(const QString& number, const QString& name, const QString& server) {
  QSqlQuery query(db_);
  query.prepare(QStringLiteral("INSERT INTO Users (number, name, server) VALUES (?, ?, ?)"));
  query.addBindValue(number);
  query.addBindValue(name.isEmpty() ? QVariant() : name);
  query.addBindValue(server.isEmpty() ? QVariant() : server);
  if (!query.exec()) {
    log_save_error(query.lastError().text());
    return -1;
  }
  return query.lastInsertId().toLongLong();
}

// True means that the statement ran, even if no row has this id.
bool SmsStore::set_server(qint64 user, const QString& server) {
  QSqlQuery query(db_);
  query.prepare(QStringLiteral("UPDATE Users SET server = ? WHERE id = ?"));
  query.addBindValue(server);
  query.addBindValue(user);
  if (query.exec()) return true;
  log_save_error(query.lastError().text());
  return false;
}

// The user's messages go with the row through ON DELETE CASCADE.
bool SmsStore::remove_user(qint64 user) {
  QSqlQuery query(db_);
  query.prepare(QStringLiteral("DELETE FROM Users WHERE id = ?"));
  query.addBindValue(user);
  if (query.exec()) return true;
  log_save_error(query.lastError().text());
  return false;
}

// The user must exist; otherwise the foreign key rejects the row and the result is -1.
qint64 SmsStore::insert(qint64 user, const QString& msg, int type, qint64 date) {
  QSqlQuery query(db_);
  query.prepare(QStringLiteral("INSERT INTO Messages (user, msg, type, date) VALUES (?, ?, ?, ?)"));
  query.addBindValue(user);
  query.addBindValue(msg);
  query.addBindValue(type);
  query.addBindValue(date);
  if (!query.exec()) {
    log_save_error(query.lastError().text());
    return -1;
  }
  return query.lastInsertId().toLongLong();
}

bool SmsStore::set_type(qint64 row, int type) {
  QSqlQuery query(db_);
  query.prepare(QStringLiteral("UPDATE Messages SET type = ? WHERE id = ?"));
  query.addBindValue(type);
  query.addBindValue(row);
  if (query.exec()) return true;
  log_save_error(query.lastError().text());
  return false;
}

// Gives the new type to file rows whose text starts with the tag and a colon, and returns their
// ids. An empty list means no match or a failure that was rolled back.
QList<qint64> SmsStore::retype_file_rows(const QString& tag, int type) {
  QList<qint64> ids;
  if (tag.isEmpty()) return ids;
  // LIKE ignores ASCII case; its wildcards in the tag are escaped.
  QString pattern = tag;
  // The backslash goes first, or those added for the wildcards would be doubled. The tag a_1
  // becomes a\_1:% as a pattern.
  pattern.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
      .replace(QLatin1Char('%'), QStringLiteral("\\%"))
      .replace(QLatin1Char('_'), QStringLiteral("\\_"));
  pattern += QStringLiteral(":%");
  const QString where =
      QStringLiteral(" WHERE type IN %1 AND msg LIKE ? ESCAPE '\\'").arg(QLatin1String(kFileRowTypes));
  if (!db_.transaction()) return ids;
  QSqlQuery select(db_);
  select.prepare(QStringLiteral("SELECT id FROM Messages") + where);
  select.addBindValue(pattern);
  QSqlQuery update(db_);
  update.prepare(QStringLiteral("UPDATE Messages SET type = ?") + where);
  update.addBindValue(type);
  update.addBindValue(pattern);
  // The ids are read before the update: with a new type outside kFileRowTypes, the same condition
  // would no longer find the rows.
  bool done = select.exec();
  while (done && select.next()) ids.append(select.value(0).toLongLong());
  select.finish();
  done = done && update.exec() && db_.commit();
  if (!done) {
    log_save_error(db_.lastError().text());
    db_.rollback();
    ids.clear();
  }
  return ids;
}

// Returns the newest rows first, continuing below the given key. With a key of date 500 and id 12,
// the row (500, 11) is included and (500, 13) is not; the id settles equal dates, so pages neither
// repeat nor skip such rows.
QList<SmsRow> SmsStore::page(qint64 user, std::optional<SmsKey> before, int limit) const {
  QList<SmsRow> rows;
  QSqlQuery query(db_);
  const QString older = before.has_value() ? QStringLiteral(" AND (date, id) < (?, ?)") : QString();
  query.prepare(QStringLiteral("SELECT id, user, msg, type, date FROM Messages WHERE user = ?") + older +
                QStringLiteral(" ORDER BY date DESC, id DESC LIMIT ?"));
  query.addBindValue(user);
  if (before.has_value()) {
    query.addBindValue(before->date);
    query.addBindValue(before->id);
  }
  // Values are bound in the order of the question marks, so the limit comes last with or without a
  // key.
  query.addBindValue(limit);
  if (!query.exec()) return rows;
  while (query.next())
    rows.append(SmsRow{query.value(0).toLongLong(), query.value(1).toLongLong(), query.value(2).toString(),
                       query.value(3).toInt(), query.value(4).toLongLong()});
  return rows;
}

}  // namespace contacts
