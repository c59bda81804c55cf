// The hosts' loading of bundles.
//
// - tvx-addressbook-host loads the bundle the program's installer copied into the user's plug-in folder, whose version
//   file the installer reads as the built bundle's.
// - A bundle with a bad Info.json, none, no library, a library without the entry, or one of another interface version,
//   is skipped with one line each; the good bundle beside them still loads.
#include <QString>

#include "app/Support/plugin_install.h"
#include "hosts_fixture.h"

namespace {

using namespace plugins_test;

using BundleLoading = PluginHosts;

TEST_F(BundleLoading, TheAddressBookHostLoadsWhatTheInstallerPut) {
  const QString source = QString::fromStdString(built_bundle("TvxPlugin").string());
  ASSERT_TRUE(app::InstallPlugin(source, QString::fromStdString(plugin_folder().string())));
  const QString installed = QString::fromStdString((plugin_folder() / "TvxPlugin.bundle").string());
  EXPECT_GT(app::PluginVersion(installed), 0.0F);
  EXPECT_EQ(app::PluginVersion(installed), app::PluginVersion(source));
  std::ofstream(home_.path() / "one.vcf") << "BEGIN:VCARD\nVERSION:3.0\nUID:u\nFN:U\nTEL:5551234\nEND:VCARD\n";
  const HostRun run = run_host("tvx-addressbook-host", {"--batch", (home_.path() / "one.vcf").string()});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.output, "u:0\t5551234\tDial with Tavrinolex\ton\n");
}

TEST_F(BundleLoading, FaultyBundlesAreSkippedWithOneLineEach) {
  const std::filesystem::path folder = home_.path() / "bundles";
  std::filesystem::create_directories(folder);
  std::filesystem::copy(built_bundle("TvxDL4Plugin"), folder / "TvxDL4Plugin.bundle",
                        std::filesystem::copy_options::recursive);
  // Each faulty bundle: its Info.json text (none when empty) and its library.
  struct Fault {
    const char* name;
    const char* info;
    const char* library;
  };
  const Fault faults[] = {
      {"BadJson", "{ not json", TVX_NO_ENTRY_LIBRARY},
      {"NoInfo", "", TVX_NO_ENTRY_LIBRARY},
      {"NoLibrary", R"({"NSPrincipalClass": "NoLibrary"})", nullptr},
      {"NoEntry", R"({"NSPrincipalClass": "NoEntry"})", TVX_NO_ENTRY_LIBRARY},
      {"OtherVersion", R"({"NSPrincipalClass": "OtherVersion"})", TVX_OTHER_VERSION_LIBRARY},
      {"WrongClass", R"({"NSPrincipalClass": "TvxDL4Plugin"})", TVX_OTHER_VERSION_LIBRARY},
  };
  for (const Fault& fault : faults) {
    const std::filesystem::path contents = folder / (std::string(fault.name) + ".bundle") / "Contents";
    std::filesystem::create_directories(contents / "Linux");
    if (*fault.info != '\0') std::ofstream(contents / "Info.json") << fault.info;
    if (fault.library != nullptr)
      std::filesystem::copy_file(fault.library, contents / "Linux" / (std::string(fault.name) + ".so"));
  }
  const HostRun run = run_host("tvx-dialer-host", {"--batch", folder.string()});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_NE(run.output.find("TvxDialer\tTvxDL4Plugin\tTavrinolex\n"), std::string::npos) << run.output;
  for (const Fault& fault : faults) {
    const std::string line = "skipping plug-in " + (folder / (std::string(fault.name) + ".bundle")).string() + ":";
    const size_t first = run.output.find(line);
    EXPECT_NE(first, std::string::npos) << fault.name << ": " << run.output;
    EXPECT_EQ(run.output.find(line, first + 1), std::string::npos) << fault.name << ": " << run.output;
  }
}

}  // namespace
