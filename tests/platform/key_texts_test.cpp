// The key-to-text lookup over a built-in table and over tables read from JSON: a key without a text reads as itself,
// a value that is no text is left out, and an unreadable table is empty.
#include "platform/key_texts.h"

#include <gtest/gtest.h>

#include <QFile>

#include "peers/temp_dir.h"

namespace {

constexpr platform::KeyText kBuiltIn[] = {{"Greeting", "Hello %1"}, {"Empty", ""}};

TEST(KeyTexts, AKeyWithoutATextReadsAsItself) {
  EXPECT_EQ(platform::TextFor(kBuiltIn, "Greeting"), QStringLiteral("Hello %1"));
  EXPECT_EQ(platform::TextFor(kBuiltIn, "Empty"), QString());
  EXPECT_EQ(platform::TextFor(kBuiltIn, "Greet"), QStringLiteral("Greet"));
  EXPECT_EQ(platform::TextFor({}, "Greeting"), QStringLiteral("Greeting"));
}

TEST(KeyTexts, ATableReadFromJsonKeepsItsTextsOnly) {
  peers::TempDir folder("tvx-texts-");
  const QString path = QString::fromStdString((folder.path() / "texts.json").string());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(R"({"Download": "Télécharger %1", "Count": 3, "Nested": {"a": "b"}, "Plain": "Plain"})");
  file.close();
  const platform::KeyTextTable table(path);
  EXPECT_EQ(table.entries().size(), 2U);
  EXPECT_EQ(platform::TextFor(table.entries(), "Download"), QStringLiteral("Télécharger %1"));
  EXPECT_EQ(platform::TextFor(table.entries(), "Count"), QStringLiteral("Count"));
  EXPECT_EQ(platform::TextFor(table.entries(), "Nested"), QStringLiteral("Nested"));

  const platform::KeyTextTable missing(path + QStringLiteral(".gone"));
  EXPECT_TRUE(missing.entries().empty());
  EXPECT_EQ(platform::TextFor(missing.entries(), "Download"), QStringLiteral("Download"));
}

}  // namespace
