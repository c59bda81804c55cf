// The windows' pending edits over a real settings file: edits are seen at once but reach the file only on save;
// revert drops them and says which keys changed back.
#include "platform/pending_defaults.h"

#include <gtest/gtest.h>

#include <QFile>

#include "peers/temp_dir.h"
#include "platform/user_defaults.h"

namespace {

// gtest builds a new fixture for each test, so each starts with its own folder and an empty told_.
class PendingEdits : public ::testing::Test {
 protected:
  QString path() const { return QString::fromStdString((folder_.path() / "defaults.json").string()); }
  // A file that cannot be opened reads as empty text, so a check that some text is absent also
  // passes before the file exists.
  QByteArray file_text() const {
    QFile file(path());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  // The lambda holds this fixture and records only changes made after the call. The pending object
  // is a local of the test body, so it is gone before told_ is.
  void record(platform::PendingDefaults& pending) {
    QObject::connect(&pending, &platform::PendingDefaults::valueChanged, [this](const QString& key) { told_ << key; });
  }
  peers::TempDir folder_{"tvx-pending-"};
  QStringList told_;
};

TEST_F(PendingEdits, EditsAreReadAtOnceAndWrittenOnlyOnSave) {
  platform::UserDefaults defaults(path());
  defaults.register_defaults({{"send101", true}, {"advVideoFPS", 12}});
  defaults.set("keepAlive3", "YES");
  platform::PendingDefaults pending(defaults);
  record(pending);

  pending.setValue("send101", false);
  pending.setValue("advVideoFPS", 12);  // the value it has: no change to tell
  pending.setValue("sipArray", QVariantList{QVariantMap{{"address", "sip.example.com"}}});
  EXPECT_FALSE(pending.boolean("send101"));
  EXPECT_TRUE(pending.boolean("keepAlive3"));
  EXPECT_EQ(pending.array("sipArray").size(), 1);
  EXPECT_TRUE(pending.hasUnappliedChanges());
  EXPECT_EQ(told_, (QStringList{"send101", "sipArray"}));
  // The store beneath still gives the registered true while the pending object already reads
  // false.
  EXPECT_TRUE(defaults.boolean("send101"));
  EXPECT_FALSE(file_text().contains("sip.example.com"));

  EXPECT_TRUE(pending.save());
  EXPECT_FALSE(pending.hasUnappliedChanges());
  EXPECT_FALSE(defaults.boolean("send101"));
  EXPECT_TRUE(file_text().contains("sip.example.com"));
  // A second store on the same path has to load the file, so this checks what was written and not
  // the first store's memory.
  platform::UserDefaults reread(path());
  EXPECT_FALSE(reread.boolean("send101"));
}

TEST_F(PendingEdits, RevertDropsTheEditsAndTellsEachKey) {
  platform::UserDefaults defaults(path());
  defaults.set("DNSevery", false);
  platform::PendingDefaults pending(defaults);
  pending.setValue("DNSevery", true);
  pending.setValue("useRport", false);
  // Connected after the two edits, so told_ holds only the keys that revert reports.
  record(pending);
  pending.revert();
  EXPECT_FALSE(pending.hasUnappliedChanges());
  EXPECT_FALSE(pending.boolean("DNSevery"));
  // Nothing was ever stored or registered for this key, so dropping the edit leaves an invalid
  // value, not false.
  EXPECT_FALSE(pending.value("useRport").isValid());
  QStringList keys = told_;
  // Sorted because the order in which revert reports the keys does not matter here.
  keys.sort();
  EXPECT_EQ(keys, (QStringList{"DNSevery", "useRport"}));
  // A save after the revert must not bring the dropped edit back into the file.
  EXPECT_TRUE(pending.save());
  EXPECT_FALSE(platform::UserDefaults(path()).has_stored("useRport"));
}

}  // namespace
