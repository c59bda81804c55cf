// The installer with packages made and signed at test time (tar, openssl pkeyutl -sign -rawin):
// - a package signed by the key of the setting replaces the application folder in place, the old one is gone, and
//   nothing is left beside it; it is unpacked into a folder of mode 0700 beside the application folder; what it
//   installs belongs to the user, whatever owner the archive names;
// - refused, with the running folder byte-equal and nothing left beside it: a signature by another key, an archive
//   changed after signing, no signature, a truncated signature, an archive without "Tavrinolex/", one of another
//   bundle identifier, one without the program, one that is not an archive, the built-in key for a test's package;
// - an application folder on a read-only mount (a bind mount in a mount namespace of its own) is refused.
#include "app/Upgrade/package_install.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <filesystem>
#include <functional>

#include "peers/run_program.h"
#include "peers/temp_dir.h"
#include "update_peers.h"

namespace {

namespace fs = std::filesystem;
using upgrade_test::make_application_folder;
using upgrade_test::make_package;
using upgrade_test::tree_contents;

class PackageInstall : public ::testing::Test {
 public:  // the cases' lambdas make their packages through it
  void SetUp() override { make_application_folder(running(), "0.1"); }

  fs::path running() const { return install_.path() / "Tavrinolex"; }
  fs::path package() const { return work_.path() / "Tavrinolex-9.0.tar.xz"; }
  // A package of a stand-in folder "Tavrinolex" of version 9.0, signed by the test's key.
  void make_signed_package(const std::function<void(const fs::path&)>& change = {}) const {
    const fs::path staging = work_.path() / "staging";
    make_application_folder(staging / "Tavrinolex", "9.0");
    if (change) change(staging);
    make_package(staging, "Tavrinolex", package());
    key_.sign(package());
  }
  upgrade::InstallResult install(const QByteArray& key) const {
    return upgrade::AutoInstall(QString::fromStdString(package().string()), key,
                                QString::fromStdString(running().string()));
  }
  QByteArray test_key() const { return QByteArray::fromStdString(key_.public_pem()); }
  // Only the application folder is beside it: no working folder is left.
  std::vector<std::string> beside_running() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(install_.path())) names.push_back(entry.path().filename());
    return names;
  }

  peers::TempDir install_{"tvx-install-"};
  peers::TempDir work_{"tvx-package-"};
  upgrade_test::SigningKey key_;
  upgrade_test::SigningKey other_key_;
};

TEST_F(PackageInstall, ASignedPackageReplacesTheFolderInPlace) {
  make_signed_package();
  // A tar in front of the real one notes the mode and path of the folder it unpacks into, while that folder exists.
  const fs::path noted = work_.path() / "unpacked-into";
  const fs::path tar = work_.path() / "bin" / "tar";
  const std::string path = getenv("PATH");
  const std::string script =
      "#!/bin/sh\n"
      "previous=\n"
      "for argument; do\n"
      "  [ \"$previous\" = -C ] && stat -c '%a %n' \"$argument\" >> '" +
      noted.string() +
      "'\n"
      "  previous=$argument\n"
      "done\n"
      "PATH='" +
      path + "' exec tar \"$@\"\n";
  upgrade_test::write_file(tar, script);
  fs::permissions(tar, fs::perms::owner_all);
  setenv("PATH", (tar.parent_path().string() + ":" + path).c_str(), 1);
  // No mask to hide a folder made open to all.
  const mode_t mask = umask(0);
  const auto result = install(test_key());
  umask(mask);
  setenv("PATH", path.c_str(), 1);
  ASSERT_TRUE(result.installed) << result.reason.toStdString();
  // A private folder (0700) beside the application folder.
  const std::string into = upgrade_test::read_file(noted);
  ASSERT_EQ(into.substr(0, 4), "700 ") << into;
  EXPECT_EQ(fs::path(into.substr(4, into.size() - 5)).parent_path(), install_.path()) << into;
  EXPECT_EQ(upgrade_test::read_file(running() / "Contents" / "Resources" / "notes.txt"), "version 9.0\n");
  EXPECT_EQ(beside_running(), std::vector<std::string>{"Tavrinolex"});
  EXPECT_TRUE(fs::status(running() / "tavrinolex").permissions() != fs::perms::none);
  EXPECT_EQ(peers::run_program({(running() / "tavrinolex").string()}).output, "9.0\n");
}

TEST_F(PackageInstall, TheInstalledFilesBelongToTheUserNotToTheOwnerThePackageNames) {
  const fs::path staging = work_.path() / "staging";
  make_application_folder(staging / "Tavrinolex", "9.0");
  // Tests run as root, for whom tar gives each file the owner the archive names unless told otherwise.
  make_package(staging, "Tavrinolex", package(), {"--owner=4242", "--group=4242"});
  key_.sign(package());
  const auto result = install(test_key());
  ASSERT_TRUE(result.installed) << result.reason.toStdString();
  std::vector<fs::path> installed = {running()};
  for (const auto& entry : fs::recursive_directory_iterator(running())) installed.push_back(entry.path());
  for (const fs::path& path : installed) {
    struct stat status {};
    ASSERT_EQ(lstat(path.c_str(), &status), 0) << path;
    EXPECT_EQ(status.st_uid, getuid()) << path;
    EXPECT_EQ(status.st_gid, getgid()) << path;
  }
}

TEST_F(PackageInstall, RefusesAnythingButTheSignedApplicationAndLeavesTheFolderAsItWas) {
  struct Case {
    const char* what;
    std::function<void(PackageInstall&)> make;
    bool built_in_key = false;
  };
  const Case cases[] = {
      {"signed by another key",
       [](PackageInstall& t) {
         t.make_signed_package();
         t.other_key_.sign(t.package());
       }},
      {"changed after signing",
       [](PackageInstall& t) {
         t.make_signed_package();
         std::string bytes = upgrade_test::read_file(t.package());
         bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x01);
         upgrade_test::write_file(t.package(), bytes);
       }},
      {"no signature",
       [](PackageInstall& t) {
         t.make_signed_package();
         fs::remove(t.package().string() + ".sig");
       }},
      {"a truncated signature",
       [](PackageInstall& t) {
         t.make_signed_package();
         const std::string signature = upgrade_test::read_file(t.package().string() + ".sig");
         upgrade_test::write_file(t.package().string() + ".sig", signature.substr(0, 32));
       }},
      {"no Tavrinolex folder",
       [](PackageInstall& t) {
         const fs::path staging = t.work_.path() / "other";
         make_application_folder(staging / "Other", "9.0");
         make_package(staging, "Other", t.package());
         t.key_.sign(t.package());
       }},
      {"another bundle identifier",
       [](PackageInstall& t) {
         t.make_signed_package(
             [](const fs::path& staging) { make_application_folder(staging / "Tavrinolex", "9.0", "org.else.App"); });
       }},
      {"no program",
       [](PackageInstall& t) {
         t.make_signed_package([](const fs::path& staging) { fs::remove(staging / "Tavrinolex" / "tavrinolex"); });
       }},
      {"not an archive",
       [](PackageInstall& t) {
         upgrade_test::write_file(t.package(), "plain text, signed all the same\n");
         t.key_.sign(t.package());
       }},
      {"the built-in key for a test's package", [](PackageInstall& t) { t.make_signed_package(); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.make(*this);
    const auto before = tree_contents(running());
    const auto result = install(c.built_in_key ? upgrade::BuiltInUpdateKey() : test_key());
    EXPECT_FALSE(result.installed);
    EXPECT_FALSE(result.reason.isEmpty());
    EXPECT_EQ(tree_contents(running()), before);
    EXPECT_EQ(beside_running(), std::vector<std::string>{"Tavrinolex"});
    fs::remove_all(work_.path() / "staging");
  }
}

TEST_F(PackageInstall, RefusesAnApplicationFolderOnAReadOnlyMount) {
  make_signed_package();
  const fs::path key_file = work_.path() / "public.pem";
  upgrade_test::write_file(key_file, key_.public_pem());
  const auto before = tree_contents(running());
  const std::string folder = install_.path().string();
  // Tests run as root: only a read-only mount makes the folder unwritable for them.
  const std::string script = "mount --bind '" + folder + "' '" + folder + "' && mount -o remount,bind,ro '" + folder +
                             "' && exec '" TVX_INSTALL_TOOL "' '" + package().string() + "' '" + key_file.string() +
                             "' '" + running().string() + "'";
  const peers::ProgramResult result = peers::run_program({"unshare", "-m", "sh", "-c", script});
  EXPECT_EQ(result.exit_status, 1) << result.output;
  EXPECT_NE(result.output.find("cannot be written"), std::string::npos) << result.output;
  EXPECT_EQ(tree_contents(running()), before);
  // Outside the namespace the same package installs.
  EXPECT_EQ(
      peers::run_program({TVX_INSTALL_TOOL, package().string(), key_file.string(), running().string()}).exit_status, 0);
}

}  // namespace
