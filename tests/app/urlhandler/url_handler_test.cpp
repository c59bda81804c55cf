// The default handler of URL schemes in a fresh $XDG_CONFIG_HOME, read back by xdg-mime (xdg-utils) and gio mime
// (glib), the two ways the desktop finds the opener of a sip: link.
#include "app/urlhandler/url_handler.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/urlhandler/mimeapps_list.h"
#include "peers/run_program.h"
#include "peers/temp_dir.h"
#include "platform/bundle.h"
#include "platform/desktop_entry.h"

namespace {

using urlhandler::urlh_handler_set;

// A file that cannot be opened gives an empty string and no error, so a missing list shows up as a
// failed search or comparison in the test that reads it.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The parent folders are made first because ofstream does not create them and would fail here
// without a word. The temporary stream closes at the end of its statement, so the text is on disk
// before the next program reads it. An existing file is overwritten.
void write_file(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

constexpr char kProgram[] = "/usr/bin/true";

class UrlHandler : public ::testing::Test {
 protected:
  // The environment is set before the entry is installed and before a child program starts, so
  // both work inside this test's own folder.
  UrlHandler() {
    setenv("XDG_CONFIG_HOME", config().c_str(), 1);
    setenv("XDG_DATA_HOME", data().c_str(), 1);
    // This folder is not created here, so entries installed on the machine cannot answer for a
    // scheme.
    setenv("XDG_DATA_DIRS", (folder_.path() / "system").c_str(), 1);
    setenv("HOME", folder_.path().c_str(), 1);
    // xdg-mime's generic mode, whatever desktop the test runs under.
    unsetenv("XDG_CURRENT_DESKTOP");
    unsetenv("DESKTOP_SESSION");
    unsetenv("KDE_FULL_SESSION");
    unsetenv("GNOME_DESKTOP_SESSION_ID");
    // gio takes an entry only when its program exists.
    platform::InstallDesktopEntry(kProgram);
  }

  std::filesystem::path config() const { return folder_.path() / "config"; }
  std::filesystem::path data() const { return folder_.path() / "data"; }
  std::filesystem::path list() const { return config() / "mimeapps.list"; }

  // Trailing newlines are cut so that the answer can be compared with an entry's file name
  // exactly.
  static std::string xdg_mime_default(const std::string& scheme) {
    std::string answer = peers::run_program({"xdg-mime", "query", "default", "x-scheme-handler/" + scheme}).output;
    while (!answer.empty() && answer.back() == '\n') answer.pop_back();
    return answer;
  }
  // gio's line "Default application for “x-scheme-handler/<scheme>”: <entry>".
  static std::string gio_default(const std::string& scheme) {
    const std::string answer = peers::run_program({"gio", "mime", "x-scheme-handler/" + scheme}).output;
    const std::string marker = "Default application for";
    const size_t at = answer.find(marker);
    // Without the marker the answer is empty, which fails a comparison with an entry name and
    // still prints readably.
    if (at == std::string::npos) return {};
    const size_t colon = answer.find(": ", at);
    // The entry starts two characters after the colon and ends before the newline. With the colon
    // at 50 and the newline at 79 the length is 79 - 50 - 2 = 27, that of
    // com.qelm.Tavrinolex.desktop. If no newline follows, the length is huge and substr stops at
    // the end of the text.
    return answer.substr(colon + 2, answer.find('\n', colon) - colon - 2);
  }

  // Members are initialised before the constructor's body runs, so the folder exists when the
  // paths above are built from it.
  peers::TempDir folder_{"tvx-urlh-"};
};

// Written out rather than built from platform::kBundleIdentifier, so a changed identifier makes
// these tests fail.
constexpr char kOurs[] = "com.qelm.Tavrinolex.desktop";

TEST_F(UrlHandler, BothSchemesBecomeOursAsTheDesktopReadsThem) {
  // Each scheme is set by a call of its own, so the second call must keep the line the first one
  // wrote.
  for (const char* scheme : {"sip", "tel"}) EXPECT_EQ(urlh_handler_set(platform::kBundleIdentifier, scheme), 0);
  const std::string text = read_file(list());
  // No list exists at the start, so the group header has to come from the setter.
  EXPECT_NE(text.find("[Default Applications]\n"), std::string::npos) << text;
  EXPECT_NE(text.find("x-scheme-handler/sip=com.qelm.Tavrinolex.desktop\n"), std::string::npos) << text;
  for (const char* scheme : {"sip", "tel"}) {
    EXPECT_EQ(xdg_mime_default(scheme), kOurs) << scheme;
    EXPECT_EQ(gio_default(scheme), kOurs) << scheme;
  }
}

TEST_F(UrlHandler, ReplacesAnotherHandlerAndKeepsEveryOtherLineAndGroup) {
  // A rival entry that claims tel, so that there is another handler to displace.
  write_file(data() / "applications" / "other.desktop",
             "[Desktop Entry]\nType=Application\nName=Other\nExec=true %u\nMimeType=x-scheme-handler/tel;\n");
  // The text covers several edges at once: tel also stands in another group, where it must stay,
  // the default group has a group after it, and the last line has no newline.
  const std::string before =
      "# kept comment\n[Added Associations]\nx-scheme-handler/tel=other.desktop;\n\n"
      "[Default Applications]\ntext/plain=editor.desktop\nx-scheme-handler/tel=other.desktop\n"
      "[Removed Associations]\nimage/png=viewer.desktop;";
  write_file(list(), before);
  // Shows that the rival really is the handler first; otherwise finding ours afterwards would
  // prove nothing.
  ASSERT_EQ(xdg_mime_default("tel"), "other.desktop");

  EXPECT_EQ(urlh_handler_set(platform::kBundleIdentifier, "tel"), 0);
  EXPECT_EQ(urlh_handler_set(platform::kBundleIdentifier, "sip"), 0);
  // The tel line is replaced where it stood. sip had no line, so it is added at the end of its
  // group, before the next header and not at the end of the file. The last line still has no
  // newline.
  EXPECT_EQ(read_file(list()),
            "# kept comment\n[Added Associations]\nx-scheme-handler/tel=other.desktop;\n\n"
            "[Default Applications]\ntext/plain=editor.desktop\nx-scheme-handler/tel=com.qelm.Tavrinolex.desktop\n"
            "x-scheme-handler/sip=com.qelm.Tavrinolex.desktop\n"
            "[Removed Associations]\nimage/png=viewer.desktop;");
  EXPECT_EQ(xdg_mime_default("tel"), kOurs);
  EXPECT_EQ(gio_default("tel"), kOurs);
}

TEST_F(UrlHandler, ASecondSettingSucceedsAndLeavesTheFileAsItWas) {
  for (const char* scheme : {"sip", "tel"}) ASSERT_EQ(urlh_handler_set(platform::kBundleIdentifier, scheme), 0);
  const std::string first = read_file(list());
  // The inode tells whether a new file took the old one's place, which equal text alone cannot
  // show.
  struct stat before {};
  ASSERT_EQ(stat(list().c_str(), &before), 0);
  for (const char* scheme : {"sip", "tel"}) EXPECT_EQ(urlh_handler_set(platform::kBundleIdentifier, scheme), 0);
  EXPECT_EQ(read_file(list()), first);
  struct stat after {};
  ASSERT_EQ(stat(list().c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);  // not even replaced
}

TEST_F(UrlHandler, AFolderInTheFilesPlaceIsRefusedAndReported) {
  // A folder at the list's path cannot be replaced by a file, and unlike permission bits this also
  // holds when the test runs as root.
  std::filesystem::create_directories(list());
  testing::internal::CaptureStderr();
  EXPECT_EQ(urlh_handler_set(platform::kBundleIdentifier, "sip"), urlhandler::kBadIdentifierOrRefused);
  const std::string said = testing::internal::GetCapturedStderr();
  // The search stops after "(error ", which leaves the number itself open.
  EXPECT_NE(said.find("failed to set com.qelm.Tavrinolex as handler for sip:// (error "), std::string::npos) << said;
  EXPECT_TRUE(std::filesystem::is_directory(list()));
}

TEST_F(UrlHandler, UnusableSchemesAndIdentifiersChangeNothing) {
  struct Case {
    const char* bundle;
    const char* scheme;
    int result;
  };
  // Each row spoils one argument and keeps the other good, so the result tells which was refused:
  // 1 for the scheme, 2 for the identifier. The line breaks matter because both texts end up in a
  // line-based file, where one could start a new line or group.
  const Case cases[] = {
      {"com.qelm.Tavrinolex", nullptr, 1},
      {"com.qelm.Tavrinolex", "", 1},
      {"com.qelm.Tavrinolex", "1sip", 1},
      {"com.qelm.Tavrinolex", "si p", 1},
      {"com.qelm.Tavrinolex", "sip:", 1},
      {"com.qelm.Tavrinolex", "s\nip", 1},
      {"com.qelm.Tavrinolex", "\xff", 1},
      {nullptr, "sip", 2},
      {"", "sip", 2},
      {"../evil", "sip", 2},
      {"a b", "sip", 2},
      {"x\n[Default Applications]", "sip", 2},
  };
  for (const Case& c : cases) {
    // Only one capture may be open at a time, so each round ends its own. The messages are
    // dropped, as only the results count here.
    testing::internal::CaptureStderr();
    EXPECT_EQ(urlh_handler_set(c.bundle, c.scheme), c.result)
        << (c.bundle ? c.bundle : "(null)") << " " << (c.scheme ? c.scheme : "(null)");
    testing::internal::GetCapturedStderr();
  }
  // Must stand before the next call, which succeeds and creates the list.
  EXPECT_FALSE(std::filesystem::exists(list()));
  // The other side of the rule: digits, hyphen and underscore are fine in an identifier, and plus,
  // dot and hyphen in a scheme after its first letter.
  EXPECT_EQ(urlh_handler_set("org.example.Sip-Phone_2", "sips+x.y-z"), 0);
}

TEST(TextConversion, NullAndInvalidTextsAreReported) {
  struct Case {
    const char* text;
    const char* said;
  };
  // The byte c3 opens a two-byte UTF-8 sequence, and "(" cannot continue it.
  for (const Case& c :
       {Case{nullptr, "c2cf: null C String\n"}, Case{"\xc3(", "Failed to convert C string to CFStringRef\n"}}) {
    // A starting value that shows a failed conversion leaves the output untouched.
    QString out = QStringLiteral("kept");
    testing::internal::CaptureStderr();
    EXPECT_EQ(urlhandler::c2cf(c.text, &out), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said);
    EXPECT_EQ(out, QStringLiteral("kept"));
  }
  QString out;
  // Four bytes become three characters, since c3 a9 is one letter in UTF-8.
  EXPECT_EQ(urlhandler::c2cf("t\xc3\xa9l", &out), 0);
  EXPECT_EQ(out, QStringLiteral("t\u00e9l"));

  // Room for three characters and the closing null: "sip" just fits, while "tele" would need five
  // bytes.
  char buffer[4];
  const QString fits = QStringLiteral("sip");
  const QString too_long = QStringLiteral("tele");
  EXPECT_EQ(urlhandler::cf2c(&fits, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "sip");
  // One capture spans both failing calls, so the expected text also fixes the order of their
  // messages.
  testing::internal::CaptureStderr();
  EXPECT_EQ(urlhandler::cf2c(&too_long, buffer, sizeof buffer), -1);
  EXPECT_EQ(urlhandler::cf2c(nullptr, buffer, sizeof buffer), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Failed to convert CFStringRef to C String\ncf2c: null CFStringRef\n");
}

TEST_F(UrlHandler, TheDesktopEntryNamesTheProgramAndBothSchemesAndIsKeptOnceWritten) {
  const std::filesystem::path entry = data() / "applications" / "com.qelm.Tavrinolex.desktop";
  const std::string text = read_file(entry);
  // The leading newline ties the match to the start of a line, so a longer key ending in Exec
  // would not pass.
  EXPECT_NE(text.find("\nExec=/usr/bin/true %u\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nMimeType=x-scheme-handler/sip;x-scheme-handler/tel;\n"), std::string::npos) << text;
  // The fixture has already written the entry, so this call reports success and keeps the old
  // program. That is why the file is removed before the next path is tried.
  EXPECT_TRUE(platform::InstallDesktopEntry("/elsewhere/tavrinolex"));
  EXPECT_EQ(read_file(entry), text);
  // A program path with a space and a percent sign is quoted as the entry rules ask.
  std::filesystem::remove(entry);
  // The space would split the path into two arguments, hence the quotes. A percent sign starts a
  // field code such as %u, hence the doubling. The real %u stays outside the quotes.
  EXPECT_TRUE(platform::InstallDesktopEntry("/opt/my phone/100%/tavrinolex"));
  EXPECT_NE(read_file(entry).find("\nExec=\"/opt/my phone/100%%/tavrinolex\" %u\n"), std::string::npos)
      << read_file(entry);
}

}  // namespace
