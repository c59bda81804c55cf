// The login item as an autostart entry in a temporary $XDG_CONFIG_HOME.
//
// Scenarios: program paths with spaces, quotes, dollars, backslashes, percent signs and newlines are quoted so that
// the entry's Exec names exactly that program; the entry is found only when not Hidden and naming the program; the
// hide key is read, and kept when the entry is written again; disabling removes it; a folder that cannot be made is
// reported; "--autostart" after the program marks a launch at login.
#include "platform/autostart_entry.h"

#include <gtest/gtest.h>

#include <QFile>
#include <cstdlib>
#include <optional>
#include <string>

#include "peers/temp_dir.h"
#include "peers/text_file.h"

namespace platform {
namespace {

class AutostartEntry : public testing::Test {
 protected:
  AutostartEntry() : config_("tvx-autostart-") {
    if (const char* saved = std::getenv("XDG_CONFIG_HOME")) saved_ = saved;
    setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1);
  }
  ~AutostartEntry() override {
    if (saved_) {
      setenv("XDG_CONFIG_HOME", saved_->c_str(), 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
  }

  std::string entry_text() const { return peers::read_text_file(AutostartEntryPath().toStdString()); }
  void write_entry(const std::string& text) const {
    std::filesystem::create_directories(config_.path() / "autostart");
    peers::write_text_file(AutostartEntryPath().toStdString(), text);
  }

  peers::TempDir config_;
  std::optional<std::string> saved_;
};

TEST_F(AutostartEntry, TheEntryNamesExactlyTheProgram) {
  EXPECT_EQ(AutostartEntryPath().toStdString(), (config_.path() / "autostart/com.qelm.Tavrinolex.desktop").string());
  struct Case {
    const char* program;
    const char* exec;  // the Exec line as it stands in the file
  };
  const Case cases[] = {
      {"/opt/Tavrinolex/tavrinolex", "Exec=/opt/Tavrinolex/tavrinolex --autostart"},
      {"/home/a b/Tavrinolex/tavrinolex", "Exec=\"/home/a b/Tavrinolex/tavrinolex\" --autostart"},
      {"/tmp/it's \"x\"/tavrinolex", "Exec=\"/tmp/it's \\\\\"x\\\\\"/tavrinolex\" --autostart"},
      {"/tmp/$HOME/`id`/tavrinolex", "Exec=\"/tmp/\\\\$HOME/\\\\`id\\\\`/tavrinolex\" --autostart"},
      {"/tmp/back\\slash/tavrinolex", "Exec=\"/tmp/back\\\\\\\\slash/tavrinolex\" --autostart"},
      {"/tmp/100%/tavrinolex", "Exec=/tmp/100%%/tavrinolex --autostart"},
      {"/tmp/new\nline/tavrinolex", "Exec=\"/tmp/new\\nline/tavrinolex\" --autostart"},
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(one.program);
    const QString program = QString::fromUtf8(one.program);
    ASSERT_TRUE(SetStartAtLogin(true, program));
    EXPECT_NE(entry_text().find(std::string(one.exec) + "\n"), std::string::npos) << entry_text();
    EXPECT_TRUE(WillStartAtLogin(program));
    EXPECT_FALSE(WillStartAtLogin(QStringLiteral("/opt/Tavrinolex/tavrinolex2")));
    EXPECT_FALSE(StartsHidden());
    ASSERT_TRUE(SetStartAtLogin(false, program));
    EXPECT_FALSE(QFile::exists(AutostartEntryPath()));
    EXPECT_FALSE(WillStartAtLogin(program));
  }
}

TEST_F(AutostartEntry, HiddenEntriesAndOtherProgramsDoNotCount) {
  struct Case {
    const char* name;
    const char* text;  // empty: no entry
    bool starts;
    bool hidden;
  };
  const Case cases[] = {
      {"no entry", "", false, false},
      {"plain", "[Desktop Entry]\nType=Application\nExec=/opt/T/tavrinolex --autostart\n", true, false},
      {"hide key", "[Desktop Entry]\nExec=/opt/T/tavrinolex --autostart\nX-Tavrinolex-Hide=true\n", true, true},
      {"hide key off", "[Desktop Entry]\nExec=/opt/T/tavrinolex --autostart\nX-Tavrinolex-Hide=false\n", true, false},
      {"deleted", "[Desktop Entry]\nExec=/opt/T/tavrinolex --autostart\nHidden=true\nX-Tavrinolex-Hide=true\n", false,
       false},
      {"another program", "[Desktop Entry]\nExec=/opt/T/other --autostart\nX-Tavrinolex-Hide=true\n", false, true},
      {"quoted", "[Desktop Entry]\nExec=\"/opt/T/tavrinolex\" --autostart\n", true, false},
      {"unclosed quote", "[Desktop Entry]\nExec=\"/opt/T/tavrinolex --autostart\n", false, false},
      {"other group", "[Desktop Entry]\nType=Application\n[Desktop Action x]\nExec=/opt/T/tavrinolex\n", false, false},
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(one.name);
    QFile::remove(AutostartEntryPath());
    if (*one.text != '\0') write_entry(one.text);
    EXPECT_EQ(WillStartAtLogin(QStringLiteral("/opt/T/tavrinolex")), one.starts);
    EXPECT_EQ(StartsHidden(), one.hidden);
  }
}

TEST_F(AutostartEntry, WritingAgainKeepsTheHideKey) {
  write_entry("[Desktop Entry]\nExec=/old/place/tavrinolex --autostart\nX-Tavrinolex-Hide=true\n");
  ASSERT_TRUE(SetStartAtLogin(true, QStringLiteral("/new/place/tavrinolex")));
  EXPECT_TRUE(WillStartAtLogin(QStringLiteral("/new/place/tavrinolex")));
  EXPECT_TRUE(StartsHidden());
}

TEST_F(AutostartEntry, FailuresToWriteAreReported) {
  EXPECT_TRUE(SetStartAtLogin(false, QStringLiteral("/opt/T/tavrinolex")));  // nothing to remove
  // A file where the autostart folder should be.
  peers::write_text_file(config_.path() / "autostart", "not a folder");
  EXPECT_FALSE(SetStartAtLogin(true, QStringLiteral("/opt/T/tavrinolex")));
  EXPECT_FALSE(WillStartAtLogin(QStringLiteral("/opt/T/tavrinolex")));
}

TEST(LaunchedAtLogin, OnlyTheArgumentAfterTheProgramCounts) {
  struct Case {
    QStringList arguments;
    bool at_login;
  };
  const Case cases[] = {
      {{"tavrinolex"}, false},  {{"tavrinolex", "--autostart"}, true},    {{"tavrinolex", "-v", "--autostart"}, true},
      {{"--autostart"}, false}, {{"tavrinolex", "--autostart=1"}, false}, {{}, false},
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(one.arguments.join(' ').toStdString());
    EXPECT_EQ(LaunchedAtLogin(one.arguments), one.at_login);
  }
}

}  // namespace
}  // namespace platform
