// The trace ring file in a caches folder of its own.
//
// Scenarios: a launch empties the file; a line that starts at or below the ring size still goes at the end and the
// next one starts at offset 0, read back oldest first; a second wrap at a smaller position drops the stale end of
// the first pass; an empty text writes nothing; a 3-byte character cut by the wrap loses only itself; the file is
// 0600 in a 0700 folder (it holds whole SIP messages); closing and reopening at the given position goes on there.
#include "phone/ntrace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <QStringList>

#include "peers/temp_dir.h"
#include "platform/bundle.h"

namespace phone {
namespace {

class TextRecorder : public TraceTextSink {
 public:
  void clear() override { texts.clear(); }
  void append(const QString& text) override { texts.append(text); }
  QString text() const { return texts.join(QString()); }
  QStringList texts{QStringLiteral("stale")};
};

class TraceFile : public ::testing::Test {
 protected:
  void SetUp() override {
    qputenv("XDG_CACHE_HOME", QByteArray::fromStdString(folder_.path().string()));
    ASSERT_TRUE(NTrace::OpenTraceFile(true, 0));
  }
  void TearDown() override {
    NTrace::CloseTraceFile();
    qunsetenv("XDG_CACHE_HOME");
  }
  static QString loaded() {
    TextRecorder recorder;
    NTrace::LoadTextInto(recorder);
    return recorder.text();
  }
  static QByteArray file_bytes() {
    qint64 position = NTrace::CloseTraceFile();
    QFile file(NTrace::TraceFilePath());
    QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    EXPECT_TRUE(NTrace::OpenTraceFile(false, position));
    return bytes;
  }
  // Fills the file up to `size` bytes with 'f'.
  static void fill_to(qint64 size) { NTrace::StoreText(QByteArray(static_cast<qsizetype>(size), 'f')); }

  peers::TempDir folder_{"tvx-trace-"};
};

TEST_F(TraceFile, ALaunchEmptiesTheFile) {
  NTrace::AddString(QStringLiteral("from the last run\n"));
  NTrace::CloseTraceFile();
  ASSERT_TRUE(NTrace::OpenTraceFile(true, 0));
  EXPECT_EQ(file_bytes(), QByteArray());
  EXPECT_EQ(loaded(), QString());
}

TEST_F(TraceFile, ALineAtTheRingSizeGoesAtTheEndAndTheNextStartsOver) {
  fill_to(102300);
  const QString long_line = QString(500, QLatin1Char('L'));
  NTrace::AddString(long_line);
  EXPECT_EQ(file_bytes().size(), 102800);
  NTrace::AddString(QStringLiteral("new"));
  QByteArray bytes = file_bytes();
  EXPECT_TRUE(bytes.startsWith("newf"));
  EXPECT_EQ(bytes.size(), 102800);
  QString text = loaded();
  EXPECT_TRUE(text.endsWith(long_line + QStringLiteral("new")));
  EXPECT_EQ(text.size(), 102800);
}

TEST_F(TraceFile, ASecondWrapDropsTheStaleEndOfTheFirstPass) {
  fill_to(102500);
  NTrace::AddString(QStringLiteral("x"));  // wraps: "x" at 0, the file keeps 102500 bytes
  fill_to(102401 - 1);                     // write position 102401
  NTrace::AddString(QStringLiteral("y"));  // wraps at 102401: the 99 stale bytes beyond go
  QByteArray bytes = file_bytes();
  EXPECT_EQ(bytes.size(), 102401);
  EXPECT_EQ(bytes.front(), 'y');
}

TEST_F(TraceFile, AnEmptyTextWritesNothing) {
  NTrace::AddString(QString());
  NTrace::AddString(QStringLiteral(""));
  EXPECT_EQ(file_bytes(), QByteArray());
}

TEST_F(TraceFile, ACharacterCutByTheWrapLosesOnlyItself) {
  // The euro sign is three bytes; the newer text overwrites the first of them.
  fill_to(102399);
  NTrace::AddString(QStringLiteral("a\u20acb"));  // 102399..102403: 'a', E2 82 AC, 'b'
  NTrace::AddString(QStringLiteral("c"));         // wraps; 'c' at 0
  NTrace::CloseTraceFile();
  ASSERT_TRUE(NTrace::OpenTraceFile(false, 102399 + 2));  // as if the next text had ended inside the euro sign
  QString text = loaded();
  EXPECT_TRUE(text.startsWith(QStringLiteral("b")));  // the older part begins after the cut character
  EXPECT_FALSE(text.contains(QChar(0xfffd)));
  EXPECT_TRUE(text.endsWith(QStringLiteral("a")));  // the newer part ends with the whole 'a'
}

TEST_F(TraceFile, TheFileIsPrivateToTheUser) {
  struct stat file_mode {};
  ASSERT_EQ(::stat(QFile::encodeName(NTrace::TraceFilePath()).constData(), &file_mode), 0);
  EXPECT_EQ(file_mode.st_mode & 0777, 0600u);
  struct stat folder_mode {};
  ASSERT_EQ(::stat(QFile::encodeName(platform::caches_folder()).constData(), &folder_mode), 0);
  EXPECT_EQ(folder_mode.st_mode & 0777, 0700u);
}

TEST_F(TraceFile, ReopeningGoesOnWhereTheTraceStood) {
  NTrace::AddString(QStringLiteral("one "));
  qint64 position = NTrace::CloseTraceFile();
  EXPECT_EQ(position, 4);
  EXPECT_EQ(NTrace::CloseTraceFile(), 0);
  NTrace::AddString(QStringLiteral("dropped while closed"));
  ASSERT_TRUE(NTrace::OpenTraceFile(false, position));
  NTrace::AddString(QStringLiteral("two"));
  EXPECT_EQ(loaded(), QStringLiteral("one two"));
}

TEST_F(TraceFile, LoadingTwiceDoesNotDoubleTheText) {
  NTrace::AddString(QStringLiteral("line\n"));
  TextRecorder recorder;
  NTrace::LoadTextInto(recorder);
  NTrace::LoadTextInto(recorder);
  EXPECT_EQ(recorder.text(), QStringLiteral("line\n"));
}

}  // namespace
}  // namespace phone
