// SmsStore: the message history on disk, "SMS.dat" (SQLite): the conversations (Users) and their rows (Messages).
// Every change is committed before its call returns (WAL, synchronous FULL). A file that is no SQLite database, of a
// newer version or that cannot be opened is left as it is and the store runs in memory; open_error() says why.
//
// Main thread only (one connection, made and used on the thread that made the store). Values handed out are copies.
#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <optional>

namespace contacts {

struct SmsUser {
  qint64 id = -1;
  QString number;
  QString name;
  QString server;
};

struct SmsRow {
  qint64 id = -1;
  qint64 user = -1;
  QString msg;
  int type = 0;
  qint64 date = 0;  // ms since 1970 UTC
};

// A row's place in a conversation: rows are ordered by date, then id.
struct SmsKey {
  qint64 date = 0;
  qint64 id = 0;
};

class SmsStore {
 public:
  static constexpr int kVersion = 1;

  // "$XDG_DATA_HOME/com.qelm.Tavrinolex/SMS.dat"; the folder is made (0700) when missing.
  static QString default_path();

  // Opens or makes the file; rows of unfinished transfers become failed ones.
  explicit SmsStore(const QString& path);
  ~SmsStore();
  SmsStore(const SmsStore&) = delete;
  SmsStore& operator=(const SmsStore&) = delete;

  // Why the file is not used; empty when it is.
  const QString& open_error() const { return open_error_; }
  bool in_memory() const { return !open_error_.isEmpty(); }
  // The open connection, for reading its settings.
  const QSqlDatabase& database() const { return db_; }

  QList<SmsUser> users() const;
  // The new conversation's id, -1 when it could not be stored.
  qint64 add_user(const QString& number, const QString& name, const QString& server);
  bool set_server(qint64 user, const QString& server);
  // The conversation and all its rows.
  bool remove_user(qint64 user);

  // The new row's id, -1 when it could not be stored.
  qint64 insert(qint64 user, const QString& msg, int type, qint64 date);
  bool set_type(qint64 row, int type);
  // The file rows (types 7-10, 15-17) whose text begins with the tag and ":" (tag without regard to case) get the
  // type; their ids. None for an empty tag.
  QList<qint64> retype_file_rows(const QString& tag, int type);
  // Up to `limit` rows of the conversation older than `before` (all when absent), newest first.
  QList<SmsRow> page(qint64 user, std::optional<SmsKey> before, int limit) const;

 private:
  bool open_file(const QString& path);
  void open_memory();
  bool prepare_connection();
  bool upgrade(const QString& path);
  bool exec(const QString& sql) const;

  QString connection_;
  QSqlDatabase db_;
  QString open_error_;
};

}  // namespace contacts
