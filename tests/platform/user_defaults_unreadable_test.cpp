// The user defaults over a document they cannot read: the user's only copy of the accounts must survive.
//
// Scenarios: a document that is no JSON object (torn text, an array, an empty file) is moved aside to
// "<name>.broken-<time>" byte for byte, named by set_aside_path(), and a fresh document is written beside it; one that
// cannot be opened (no read permission) is never written over.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <filesystem>

#include "peers/temp_dir.h"
#include "platform/user_defaults.h"

namespace {

class UnreadableDefaults : public ::testing::Test {
 protected:
  QString folder() const { return QString::fromStdString(folder_.path().string()); }
  QString path() const { return folder() + QStringLiteral("/defaults.json"); }
  void write_document(const QByteArray& bytes) const {
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
  }
  static QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  peers::TempDir folder_{"tvx-broken-defaults-"};
};

TEST_F(UnreadableDefaults, ADocumentThatIsNoJsonObjectIsKeptAsideAndAFreshOneWritten) {
  const QByteArray cases[] = {R"({"sipArray": [{"user": "alice", "address": "example.org"})", "[1, 2]", ""};
  for (const QByteArray& broken : cases) {
    SCOPED_TRACE(broken.toStdString());
    for (const QString& name : QDir(folder()).entryList(QDir::Files)) QFile::remove(folder() + '/' + name);
    write_document(broken);

    platform::UserDefaults defaults(path());
    const QString aside = defaults.set_aside_path();
    ASSERT_FALSE(aside.isEmpty());
    EXPECT_TRUE(aside.startsWith(path() + QStringLiteral(".broken-"))) << aside.toStdString();
    EXPECT_EQ(contents(aside), broken);
    EXPECT_FALSE(defaults.has_stored(QStringLiteral("sipArray")));

    ASSERT_TRUE(defaults.set(QStringLiteral("LastStartPath"), QStringLiteral("/opt")));
    EXPECT_EQ(platform::UserDefaults(path()).string(QStringLiteral("LastStartPath")), QStringLiteral("/opt"));
    EXPECT_EQ(contents(aside), broken);
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files).size(), 2);
  }
}

TEST_F(UnreadableDefaults, ADocumentThatCannotBeOpenedIsNeverWrittenOver) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  const QByteArray document = R"({"sipArray": [{"user": "alice", "address": "example.org"}]})";
  write_document(document);
  std::filesystem::permissions(path().toStdString(), std::filesystem::perms::none);

  platform::UserDefaults defaults(path());
  EXPECT_FALSE(defaults.set(QStringLiteral("LastStartPath"), QStringLiteral("/opt")));
  EXPECT_TRUE(defaults.set_aside_path().isEmpty());

  std::filesystem::permissions(path().toStdString(), std::filesystem::perms::owner_read);
  EXPECT_EQ(contents(path()), document);
}

}  // namespace
