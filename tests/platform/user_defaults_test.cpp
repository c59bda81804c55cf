// The user defaults over a real JSON document: registered defaults, typed reads, values of every property-list type,
// keys kept that this program does not know, other writers, and writers killed in the middle of a write.
#include "platform/user_defaults.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "peers/temp_dir.h"

namespace {

class UserDefaultsFile : public ::testing::Test {
 protected:
  // A new temporary folder has no "settings" inside, so the first write depends on UserDefaults to
  // create it.
  QString path() const { return QString::fromStdString((folder_.path() / "settings" / "defaults.json").string()); }
  void write_document(const QByteArray& json) {
    platform::UserDefaults(path()).set("made", true);  // makes the folder
    // Truncate drops the document just written, so "made" is not in what the test reads back.
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(json);
  }
  peers::TempDir folder_{"tvx-defaults-"};
};

TEST_F(UserDefaultsFile, StoredValuesWinOverRegisteredOnesAndMissingKeysAreNil) {
  platform::UserDefaults defaults(path());
  defaults.register_defaults({{"sipPort", "0"}, {"dtmf", 2}});
  EXPECT_EQ(defaults.object("dtmf"), QVariant(2));
  // A registered value can be read but does not count as stored.
  EXPECT_FALSE(defaults.has_stored("dtmf"));
  defaults.set("dtmf", 1);
  EXPECT_EQ(defaults.integer("dtmf"), 1);
  EXPECT_FALSE(defaults.object("nothing").isValid());
  defaults.remove("dtmf");
  EXPECT_EQ(defaults.integer("dtmf"), 2);
}

TEST_F(UserDefaultsFile, TypedReadsFollowTheStoredKind) {
  struct Case {
    QVariant stored;
    QString text;
    bool boolean;
    qint64 integer;
    double real;
  };
  // Each row is the stored value, then its text, boolean, integer and real readings. Text counts
  // as a number up to the first character that does not fit: " 12abc" gives 12, and "YES" gives 0
  // although its boolean is true. The integer of "2.5" drops the fraction.
  const Case cases[] = {
      {QVariant(), "", false, 0, 0.0},      {"0", "0", false, 0, 0.0},    {"5060", "5060", true, 5060, 5060.0},
      {" 12abc", " 12abc", true, 12, 12.0}, {"YES", "YES", true, 0, 0.0}, {"true", "true", true, 0, 0.0},
      {"no", "no", false, 0, 0.0},          {"2.5", "2.5", true, 2, 2.5}, {true, "1", true, 1, 1.0},
      {false, "0", false, 0, 0.0},          {7, "7", true, 7, 7.0},       {100.0, "100", true, 100, 100.0},
      {QVariantList{1}, "", false, 0, 0.0},
  };
  platform::UserDefaults defaults(path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored.toString().toStdString());
    defaults.set("key", c.stored);
    EXPECT_EQ(defaults.string("key"), c.text);
    EXPECT_EQ(defaults.boolean("key"), c.boolean);
    EXPECT_EQ(defaults.integer("key"), c.integer);
    EXPECT_DOUBLE_EQ(defaults.real("key"), c.real);
  }
}

TEST_F(UserDefaultsFile, EveryPropertyListKindSurvivesTheDocument) {
  // The password's length, 8, is given because it starts with a zero byte, where a plain C string
  // would end: bytes 0 and 1, then the six of "secret".
  const QVariantMap account{{"user", "alice"},
                            {"password", QByteArray("\x00\x01secret", 8)},
                            {"active", true},
                            {"codecOrder", QVariantList{"1", "PCMU", 2, "PCMA"}}};
  const QDateTime when = QDateTime::fromString("2026-05-01T10:20:30.456Z", Qt::ISODateWithMs);
  {
    // The block destroys the writer, so the second object can take the values only from the
    // document.
    platform::UserDefaults defaults(path());
    defaults.set("sipArray", QVariantList{account});
    defaults.set("when", when);
    defaults.set("volume", 55.5);
  }
  const platform::UserDefaults reread(path());
  EXPECT_EQ(reread.array("sipArray"), QVariantList{account});
  EXPECT_EQ(reread.object("when").toDateTime(), when);
  EXPECT_DOUBLE_EQ(reread.real("volume"), 55.5);
}

TEST_F(UserDefaultsFile, KeysOfOthersAreKeptWhenWritingAndChangesAreSignalled) {
  write_document(R"({"foreign": {"deep": [1, "two", null]}, "dtmf": 1})");
  platform::UserDefaults defaults(path());
  QStringList changes;
  QObject::connect(&defaults, &platform::UserDefaults::changed, [&](const QString& key) { changes.append(key); });
  defaults.set("dtmf", 3);
  EXPECT_EQ(changes, QStringList{"dtmf"});
  QFile file(path());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QJsonObject document = QJsonDocument::fromJson(file.readAll()).object();
  // The nested null must survive as well: 1, "two" and null make 3.
  EXPECT_EQ(document.value("foreign").toObject().value("deep").toArray().size(), 3);
  EXPECT_EQ(document.value("dtmf").toInt(), 3);
}

TEST_F(UserDefaultsFile, SynchronizeReadsWhatAnotherWriterStored) {
  platform::UserDefaults mine(path());
  mine.set("dtmf", 1);
  platform::UserDefaults other(path());
  other.set("dtmf", 2);
  other.set("abConv", true);
  // The other object's write stays unseen until synchronize(): this one still reads 1.
  EXPECT_EQ(mine.integer("dtmf"), 1);
  ASSERT_TRUE(mine.synchronize());
  EXPECT_EQ(mine.integer("dtmf"), 2);
  EXPECT_TRUE(mine.boolean("abConv"));
}

// A child writes large documents without pause and is killed at a random moment; the document is then always one
// of the complete ones, never a torn mix.
TEST_F(UserDefaultsFile, AWriterKilledInTheMiddleLeavesAWholeDocument) {
  // A child killed before its first write must still leave a document with "generation" in it,
  // which the last check of each round needs.
  platform::UserDefaults(path()).set("generation", 0);
  const QString big(20000, 'x');
  for (int round = 0; round < 40; ++round) {
    const pid_t child = fork();
    // A failed fork gives -1, and kill(-1, SIGKILL) below would hit every process this user may
    // signal, so the test has to stop here.
    ASSERT_GE(child, 0);
    if (child == 0) {
      platform::UserDefaults writer(path());
      // The loop has no exit, so the child never returns into the test runner; only the signal
      // ends it.
      for (int generation = 1;; ++generation) {
        writer.set("filler", big + QString::number(generation));
        writer.set("generation", generation);
      }
    }
    // The delay is 1000 microseconds in round 0, grows to 20940 in round 20 and wraps to 1937 in
    // round 21, so the kills land at different points of the writing.
    usleep(1000 + (round * 997) % 20000);
    kill(child, SIGKILL);
    int status = 0;
    // kill() only sends the signal; after the wait the child can write no more, and the file can
    // be read.
    waitpid(child, &status, 0);
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << "round " << round;
    EXPECT_TRUE(document.object().contains("generation"));
  }
}

}  // namespace
