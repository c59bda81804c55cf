// The address-book plug-in's installation into a temporary plug-in folder.
//
// Scenarios: a missing bundle is always copied, with its subfolders; an older one is replaced whole; an equal or newer
// one is left, versions compared as decimal numbers; a failed copy leaves the old bundle as it was and nothing beside
// it; without a source nothing is made; the plug-in folder follows $XDG_DATA_HOME.
#include "app/Support/plugin_install.h"

#include <gtest/gtest.h>

#include <QDir>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "peers/temp_dir.h"
#include "peers/text_file.h"

namespace app {
namespace {

namespace fs = std::filesystem;

void make_bundle(const fs::path& bundle, const char* version, const std::string& marker) {
  fs::create_directories(bundle / "Contents/Resources");
  if (version != nullptr) peers::write_text_file(bundle / "version", version);
  peers::write_text_file(bundle / "Contents/Resources/marker", marker);
}

QString qpath(const fs::path& path) { return QString::fromStdString(path.string()); }

TEST(InstallPlugin, CopiesWhenMissingOrOlderOnly) {
  struct Case {
    const char* name;
    const char* source_version;  // null: no version file
    const char* target_version;  // null: no installed bundle
    bool copied;
  };
  const Case cases[] = {
      {"missing", "1.5", nullptr, true},
      {"missing, no version", nullptr, nullptr, true},
      {"older", "1.5", "1.0", true},
      {"equal", "1.5", "1.5", false},
      {"newer installed", "1.5", "2.0", false},
      {"decimal, not dotted: 1.10 is less than 1.9", "1.10", "1.9", false},
      {"installed has no number", "1.0", "beta", true},
      {"source has no version", nullptr, "1.0", false},
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(one.name);
    peers::TempDir folder("tvx-plugin-");
    const fs::path source = folder.path() / "Frameworks/TvxPlugin.bundle";
    const fs::path target_folder = folder.path() / "data/Address Book Plug-Ins";
    const fs::path installed = target_folder / "TvxPlugin.bundle";
    make_bundle(source, one.source_version, "new");
    if (one.target_version != nullptr) {
      make_bundle(installed, one.target_version, "old");
      peers::write_text_file(installed / "left-over", "only in the old one");
    }

    EXPECT_EQ(InstallPlugin(qpath(source), qpath(target_folder)), one.copied);
    EXPECT_EQ(peers::read_text_file(installed / "Contents/Resources/marker"), one.copied ? "new" : "old");
    EXPECT_EQ(fs::exists(installed / "left-over"), one.target_version != nullptr && !one.copied);
    EXPECT_EQ(std::distance(fs::directory_iterator(target_folder), fs::directory_iterator()), 1);
  }
}

TEST(InstallPlugin, AFailedCopyKeepsTheOldBundle) {
  peers::TempDir folder("tvx-plugin-");
  const fs::path source = folder.path() / "TvxPlugin.bundle";
  const fs::path target_folder = folder.path() / "Plug-Ins";
  const fs::path installed = target_folder / "TvxPlugin.bundle";
  make_bundle(source, "2.0", "new");
  // A file that cannot be read stops the copy half way.
  fs::create_symlink(folder.path() / "nowhere", source / "Contents/broken");
  make_bundle(installed, "1.0", "old");

  EXPECT_FALSE(InstallPlugin(qpath(source), qpath(target_folder)));
  EXPECT_EQ(peers::read_text_file(installed / "Contents/Resources/marker"), "old");
  EXPECT_EQ(peers::read_text_file(installed / "version"), "1.0");
  EXPECT_EQ(std::distance(fs::directory_iterator(target_folder), fs::directory_iterator()), 1);
}

TEST(InstallPlugin, WithoutASourceNothingIsMade) {
  peers::TempDir folder("tvx-plugin-");
  const fs::path target_folder = folder.path() / "Plug-Ins";
  EXPECT_FALSE(InstallPlugin(qpath(folder.path() / "TvxPlugin.bundle"), qpath(target_folder)));
  EXPECT_FALSE(fs::exists(target_folder));
}

TEST(PluginFolder, LiesInTheDataFolderOfTheBundleIdentifier) {
  peers::TempDir data("tvx-plugin-data-");
  std::optional<std::string> saved;
  if (const char* value = std::getenv("XDG_DATA_HOME")) saved = value;
  setenv("XDG_DATA_HOME", data.path().c_str(), 1);
  EXPECT_EQ(PluginFolder().toStdString(), data.path().string() + "/com.qelm.Tavrinolex/Address Book Plug-Ins/");
  if (saved) {
    setenv("XDG_DATA_HOME", saved->c_str(), 1);
  } else {
    unsetenv("XDG_DATA_HOME");
  }
}

}  // namespace
}  // namespace app
