// The message history's file: its schema and settings, unfinished transfers after a restart, files it must leave
// alone, removal, hostile texts, paging by key and the retyping of file rows.
#include "contacts/SMS/sms_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <filesystem>
#include <fstream>

#include "peers/temp_dir.h"

namespace contacts {
namespace {

// Each test has its own folder, and path() stays the same within a test. Closing one store and
// opening another on that path therefore stands for a restart of the program.
class SmsStoreTest : public ::testing::Test {
 protected:
  QString path() const { return QString::fromStdString((dir_.path() / "SMS.dat").string()); }

  // A second connection to the file, as another program reads it.
  template <typename F>
  void with_raw_connection(F&& body) {
    {
      // The inner block ends the life of this handle before removeDatabase runs; Qt warns about a
      // connection that is removed while still in use. For the same reason a body must not keep
      // the handle or a query beyond its call.
      QSqlDatabase raw = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
      raw.setDatabaseName(path());
      ASSERT_TRUE(raw.open());
      body(raw);
      raw.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("raw"));
  }

  // Returns the first column of the first row. A failed statement or an empty result gives an
  // invalid QVariant, which reads as 0 or as an empty string.
  static QVariant scalar(const QSqlDatabase& db, const QString& sql) {
    QSqlQuery query(db);
    if (!query.exec(sql) || !query.next()) return {};
    return query.value(0);
  }

  peers::TempDir dir_{"tvx-sms-store-"};
};

TEST_F(SmsStoreTest, NewFileHasTheSchemaVersionOneAndPowerLossSafeSettings) {
  {
    SmsStore store(path());
    ASSERT_FALSE(store.in_memory()) << store.open_error().toStdString();
    // In SQLite 2 means FULL. This setting and foreign_keys belong to a connection and not to the
    // file, so they have to be asked through the store's own connection; a second one would report
    // its own defaults.
    EXPECT_EQ(scalar(store.database(), QStringLiteral("PRAGMA synchronous")).toInt(), 2);
    EXPECT_EQ(scalar(store.database(), QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
    EXPECT_EQ(scalar(store.database(), QStringLiteral("PRAGMA foreign_keys")).toInt(), 1);
  }
  struct stat info {};
  ASSERT_EQ(stat(QFile::encodeName(path()).constData(), &info), 0);
  // The mask drops the file type bits. What is left must be read and write for the owner and
  // nothing for anyone else.
  EXPECT_EQ(info.st_mode & 0777, 0600U);
  with_raw_connection([&](QSqlDatabase& raw) {
    EXPECT_EQ(scalar(raw, QStringLiteral("PRAGMA user_version")).toInt(), 1);
    // The filter leaves out SQLite's own objects, whose names begin with sqlite_. The inner query
    // sorts the names so that the joined text can be compared as a whole.
    const QString schema = scalar(raw, QStringLiteral("SELECT group_concat(name) FROM (SELECT name FROM sqlite_master "
                                                      "WHERE name NOT LIKE 'sqlite_%' ORDER BY name)"))
                               .toString();
    EXPECT_EQ(schema, QStringLiteral("Messages,MessagesByUserDate,Users"));
  });
}

TEST_F(SmsStoreTest, EachChangeIsInTheFileBeforeTheCallReturns) {
  SmsStore store(path());
  const qint64 user = store.add_user(QStringLiteral("alice"), {}, QStringLiteral("example.org"));
  const qint64 row = store.insert(user, QStringLiteral("hello"), 2, 1000);
  ASSERT_GE(row, 0);
  // The store is still open here. Another connection sees committed data only, so a change left in
  // an open transaction would be missing.
  with_raw_connection([&](QSqlDatabase& raw) {
    EXPECT_EQ(scalar(raw, QStringLiteral("SELECT msg FROM Messages")).toString(), QStringLiteral("hello"));
  });
  ASSERT_TRUE(store.set_type(row, 1));
  with_raw_connection(
      [&](QSqlDatabase& raw) { EXPECT_EQ(scalar(raw, QStringLiteral("SELECT type FROM Messages")).toInt(), 1); });
  // The user's messages must go along with the user: both tables are empty afterwards.
  ASSERT_TRUE(store.remove_user(user));
  with_raw_connection([&](QSqlDatabase& raw) {
    EXPECT_EQ(scalar(raw, QStringLiteral("SELECT count(*) FROM Messages")).toInt(), 0);
    EXPECT_EQ(scalar(raw, QStringLiteral("SELECT count(*) FROM Users")).toInt(), 0);
  });
}

TEST_F(SmsStoreTest, AFailedWriteIsLoggedAndReported) {
  // Static because a message handler is a plain function pointer, so the lambda may not capture
  // anything. It is cleared below since it would otherwise keep its lines if the test is repeated
  // in one process.
  static QStringList lines;
  lines.clear();
  const QtMessageHandler previous =
      qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) { lines.append(text); });
  SmsStore store(path());
  const qint64 user = store.add_user(QStringLiteral("gail"), {}, {});
  // Takes the table away behind the store's back, which makes the next insert fail while the store
  // itself is still open.
  with_raw_connection([&](QSqlDatabase& raw) { QSqlQuery(raw).exec(QStringLiteral("DROP TABLE Messages")); });
  EXPECT_EQ(store.insert(user, QStringLiteral("lost"), 2, 1), -1);
  // Put back before the first ASSERT, which would leave the function on failure and keep this
  // handler in place for later tests.
  qInstallMessageHandler(previous);
  ASSERT_EQ(lines.size(), 1);
  EXPECT_TRUE(lines.first().startsWith(QStringLiteral("Error while saving\n"))) << lines.first().toStdString();
}

TEST_F(SmsStoreTest, UnfinishedTransfersReadAsFailedAfterARestartAndOtherRowsAreKept) {
  // Pairs of the type as stored and as read after reopening. 7, 8, 15 and 16 are the unfinished
  // ones and turn into 10; the other types come back unchanged.
  const std::vector<std::pair<int, int>> cases = {{0, 0},  {1, 1}, {2, 2},   {3, 3},   {6, 6},   {7, 10},
                                                  {8, 10}, {9, 9}, {10, 10}, {15, 10}, {16, 10}, {17, 17}};
  qint64 user = -1;
  {
    SmsStore store(path());
    user = store.add_user(QStringLiteral("bob"), {}, {});
    qint64 date = 0;
    for (const auto& [stored, read] : cases) store.insert(user, QStringLiteral("t%1:/x").arg(stored), stored, ++date);
  }
  SmsStore store(path());
  const QList<SmsRow> rows = store.page(user, std::nullopt, 100);
  ASSERT_EQ(rows.size(), static_cast<qsizetype>(cases.size()));
  for (size_t i = 0; i < cases.size(); ++i) {
    // Pages run from the newest row to the oldest, while the dates rise with the cases. Of the
    // twelve rows, case 0 is therefore at index 11 and case 11 at index 0.
    const SmsRow& row = rows.at(static_cast<qsizetype>(cases.size() - 1 - i));
    EXPECT_EQ(row.type, cases[i].second) << "stored as " << cases[i].first;
  }
}

TEST_F(SmsStoreTest, AFileItCannotUseStaysByteEqualAndTheStoreRunsInMemory) {
  struct Case {
    const char* what;
    std::function<void(const QString&)> make;
  };
  const std::vector<Case> cases = {
      {"a text file", [](const QString& p) { std::ofstream(p.toStdString()) << "my shopping list\nmilk\n"; }},
      {"a newer version",
       [](const QString& p) {
         QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("maker"));
         db.setDatabaseName(p);
         db.open();
         QSqlQuery(db).exec(QStringLiteral("CREATE TABLE Users (id INTEGER PRIMARY KEY, number TEXT)"));
         // The store writes version 1 itself, so 99 stands for a file from a later program whose
         // layout it cannot know.
         QSqlQuery(db).exec(QStringLiteral("PRAGMA user_version = 99"));
         db.close();
         // Releases the handle first, as removeDatabase expects that no copy of the connection is
         // left.
         db = QSqlDatabase();
         QSqlDatabase::removeDatabase(QStringLiteral("maker"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears away the file of the previous case; on the first round there is none, and remove just
    // returns false.
    std::filesystem::remove(path().toStdString());
    c.make(path());
    QFile before_file(path());
    ASSERT_TRUE(before_file.open(QIODevice::ReadOnly));
    const QByteArray before = before_file.readAll();
    {
      SmsStore store(path());
      EXPECT_TRUE(store.in_memory());
      EXPECT_FALSE(store.open_error().isEmpty());
      const qint64 user = store.add_user(QStringLiteral("carol"), {}, {});
      // In memory the store still takes and returns rows, so callers need no separate path for
      // this state.
      EXPECT_GE(store.insert(user, QStringLiteral("kept in memory"), 2, 1), 0);
      EXPECT_EQ(store.page(user, std::nullopt, 10).size(), 1);
    }
    QFile after_file(path());
    ASSERT_TRUE(after_file.open(QIODevice::ReadOnly));
    EXPECT_EQ(after_file.readAll(), before);
    // Equal bytes in the main file are not enough: a leftover log beside it would show that the
    // store had begun to write.
    EXPECT_FALSE(std::filesystem::exists(path().toStdString() + "-wal"));
  }
}

TEST_F(SmsStoreTest, APathThatCannotBeOpenedRunsInMemory) {
  // A directory in the file's place makes the open fail. The store must neither replace it nor put
  // anything into it.
  std::filesystem::create_directory(path().toStdString());
  SmsStore store(path());
  EXPECT_TRUE(store.in_memory());
  EXPECT_TRUE(std::filesystem::is_directory(path().toStdString()));
  EXPECT_TRUE(std::filesystem::is_empty(path().toStdString()));
}

TEST_F(SmsStoreTest, HostileAndLongTextsRoundTrip) {
  // The first text would end a quoted SQL string if it were pasted into a statement, the second is
  // long, and the third holds letters outside ASCII and the replacement character.
  const QStringList texts = {QStringLiteral("a'); DROP TABLE Messages;--"), QString(60 * 1024, QLatin1Char('x')),
                             QStringLiteral("Gr\u00fc\u00dfe \uFFFD")};
  qint64 user = -1;
  {
    SmsStore store(path());
    user = store.add_user(QStringLiteral("o'brien\"; --"), QStringLiteral("Robert'); DROP TABLE Users;--"), {});
    qint64 date = 0;
    for (const QString& text : texts) ASSERT_GE(store.insert(user, text, 2, ++date), 0);
  }
  // Opened anew, so the texts are read from the file and not from anything the first store still
  // held.
  SmsStore store(path());
  ASSERT_EQ(store.users().size(), 1);
  EXPECT_EQ(store.users().first().number, QStringLiteral("o'brien\"; --"));
  EXPECT_EQ(store.users().first().name, QStringLiteral("Robert'); DROP TABLE Users;--"));
  const QList<SmsRow> rows = store.page(user, std::nullopt, 10);
  ASSERT_EQ(rows.size(), texts.size());
  for (qsizetype i = 0; i < texts.size(); ++i) EXPECT_EQ(rows.at(texts.size() - 1 - i).msg, texts.at(i));
}

TEST_F(SmsStoreTest, PagesFollowDateThenIdWithoutGapsOrRepeats) {
  SmsStore store(path());
  const qint64 user = store.add_user(QStringLiteral("dave"), {}, {});
  const qint64 other = store.add_user(QStringLiteral("erin"), {}, {});
  // Rows of one millisecond share a date; another conversation's rows lie between them.
  QList<qint64> ids;
  for (int i = 0; i < 25; ++i) {
    // Four rows share each date, from 100 for rows 0 to 3 up to 106 for row 24. The first page of
    // seven takes rows 24 to 18 and ends inside date 104, so the next must start at row 17 of the
    // same date. A key of the date alone would skip rows 17 and 16 or repeat 18 and 19.
    ids.append(store.insert(user, QString::number(i), 2, 100 + i / 4));
    store.insert(other, QStringLiteral("other"), 2, 100 + i / 4);
  }
  QList<qint64> read;
  std::optional<SmsKey> before;
  // Runs until a page comes back empty: three pages of seven, one of four, then the end.
  for (QList<SmsRow> page; !(page = store.page(user, before, 7)).isEmpty();) {
    for (const SmsRow& row : page) read.prepend(row.id);
    // The last row of a page is its oldest, and the next page holds only rows before that date and
    // id.
    before = SmsKey{page.last().date, page.last().id};
  }
  EXPECT_EQ(read, ids);
}

TEST_F(SmsStoreTest, FileRowsAreRetypedByTheirWholeTagIgnoringCase) {
  struct Case {
    const char* tag;
    const char* msg;
    int type;
    bool retyped;
  };
  // The tag must equal all that precedes ":/", apart from case, and the row must be a file row.
  // "a_c" and "a%" would match "abc" as LIKE patterns, so they show that a tag is taken literally.
  const std::vector<Case> cases = {
      {"ab", "ab12:/tmp/f", 15, false}, {"AB12", "ab12:/tmp/f", 15, true}, {"ab12", "ab12:/tmp/f", 7, true},
      {"", "ab12:/tmp/f", 15, false},   {"ab12", "ab12: hi", 2, false},    {"ab12", "ab12", 15, false},
      {"a_c", "abc:/tmp/f", 15, false}, {"a%", "abc:/tmp/f", 15, false},   {"a%", "a%:/tmp/f", 15, true},
  };
  int file = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tag) + " against " + c.msg);
    // Each case gets its own file (case1, case2 and so on), so the returned ids can only be those
    // of its single row.
    SmsStore store(QString::fromStdString((dir_.path() / ("case" + std::to_string(++file))).string()));
    const qint64 user = store.add_user(QStringLiteral("frank"), {}, {});
    const qint64 row = store.insert(user, QString::fromUtf8(c.msg), c.type, 1);
    const QList<qint64> changed = store.retype_file_rows(QString::fromUtf8(c.tag), 10);
    EXPECT_EQ(changed, c.retyped ? QList<qint64>{row} : QList<qint64>{});
    EXPECT_EQ(store.page(user, std::nullopt, 1).first().type, c.retyped ? 10 : c.type);
  }
}

TEST(SmsStorePath, TheFileLivesInTheDataFolderNotTheCaches) {
  peers::TempDir home("tvx-sms-xdg-");
  const auto data = home.path() / "data";
  const auto cache = home.path() / "cache";
  // Both variables are set before the path is asked for, as the path is worked out from the
  // environment. They stay set for the rest of the process.
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  setenv("XDG_CACHE_HOME", cache.c_str(), 1);
  const QString path = SmsStore::default_path();
  EXPECT_EQ(path.toStdString(), (data / "com.qelm.Tavrinolex" / "SMS.dat").string());
  struct stat info {};
  // No store exists yet, so it is default_path itself that creates the folder, open to its owner
  // only.
  ASSERT_EQ(stat((data / "com.qelm.Tavrinolex").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700U);
  { SmsStore store(path); }
  EXPECT_TRUE(std::filesystem::exists(data / "com.qelm.Tavrinolex" / "SMS.dat"));
  // The test never creates this folder, so its presence would mean that something was written
  // there.
  EXPECT_FALSE(std::filesystem::exists(cache));
}

}  // namespace
}  // namespace contacts
