// The address-book plug-in in tvx-addressbook-host (--batch), installed by the program's installer into the user's
// plug-in folder, with persons from a vCard file and a recording stand-in of the program on a private bus.
//
// - Its item "Dial with Tavrinolex" is on every phone value (TEL and X-SIP); a person without one has none.
// - Running program: the number and its zero byte reach AddressBookEvent at once, nothing is started.
// - Stopped program: started from LastStartPath of "com.qelm.Tavrinolex", else of "com.qelm.tavrinolex", and the
//   number is delivered; also when the program takes its name only after 3 or 5 s.
// - A program that owns only "com.qelm.tavrinolex" (another case) is not the program.
// - Nothing startable at a known path: the critical alert, the bundle deleted, the items off; a symbolic link in the
//   bundle's place is left (only the flag is set). No path and no program in the install folder: nothing, the
//   bundle kept. A started copy that takes no name within 10 s: nothing sent, a log line, the bundle kept.
// - An identifier the person no longer has and a number the program would not take send nothing.
#include <QJsonArray>

#include "app/Support/plugin_install.h"
#include "hosts_fixture.h"

namespace {

using namespace plugins_test;

constexpr char kRemovalAlert[] =
    "alert (critical): Tavrinolex: Can't find Tavrinolex application. | This plug-in will be deleted.\n"
    "To install it again just launch Tavrinolex.";

class AddressBookHost : public PluginHosts {
 protected:
  void SetUp() override {
    ASSERT_TRUE(app::InstallPlugin(QString::fromStdString(built_bundle("TvxPlugin").string()),
                                   QString::fromStdString(plugin_folder().string())));
    write_vcard({"5551234", "sip:tester@example.org"});
  }
  std::filesystem::path installed() const { return plugin_folder() / "TvxPlugin.bundle"; }
  std::filesystem::path vcard() const { return home_.path() / "people.vcf"; }
  // Tester's card with these phone values, and a card without any.
  void write_vcard(const std::vector<std::string>& phones) const {
    std::ofstream out(vcard());
    out << "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:tester-uid\r\nFN:Tess Tester\r\n";
    for (size_t index = 0; index < phones.size(); ++index)
      out << (index % 2 == 0 ? "TEL;TYPE=CELL:" : "X-SIP:") << phones[index] << "\r\n";
    out << "END:VCARD\r\nBEGIN:VCARD\r\nVERSION:3.0\r\nUID:nobody\r\nFN:No Phone\r\nEND:VCARD\r\n";
  }
  HostRun perform(const std::string& choice) const {
    return run_host("tvx-addressbook-host", {"--batch", "--perform", choice, vcard().string()});
  }
  // The numbers the stand-in got, as hex.
  std::vector<std::string> delivered() const {
    std::vector<std::string> numbers;
    for (const QJsonObject& event : recorded("AddressBookEvent"))
      numbers.push_back(event.value("items").toArray()[0].toObject().value("ay").toString().toStdString());
    return numbers;
  }
  static std::string items(const std::string& state) {
    return "tester-uid:0\t5551234\tDial with Tavrinolex\t" + state +
           "\ntester-uid:1\tsip:tester@example.org\tDial "
           "with Tavrinolex\t" +
           state + "\n";
  }
};

TEST_F(AddressBookHost, ARunningProgramGetsTheNumberAtOnce) {
  start_stand_in();
  const HostRun run = perform("tester-uid:1");
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.output, items("on"));
  ASSERT_TRUE(wait_for_records("AddressBookEvent"));
  EXPECT_EQ(delivered(), std::vector<std::string>{hex_with_zero("sip:tester@example.org")});
  EXPECT_EQ(recorded("ready").size(), 1u);
}

TEST_F(AddressBookHost, AStoppedProgramIsStartedFromEitherDomainsLastStartPath) {
  for (const char* domain : {"com.qelm.Tavrinolex", "com.qelm.tavrinolex"}) {
    std::filesystem::remove_all(config());
    std::filesystem::remove(home_.path() / "records.jsonl");
    write_last_start_path(stand_in_folder(), domain);
    const HostRun run = perform("tester-uid:0");
    EXPECT_EQ(run.output, items("on")) << domain;
    ASSERT_TRUE(wait_for_records("AddressBookEvent")) << domain << ": " << run.output;
    EXPECT_EQ(delivered(), std::vector<std::string>{hex_with_zero("5551234")}) << domain;
    // The started copy goes on; the next round's copy must not find it.
    stop_started_copy(recorded("ready").front().value("pid").toInt());
  }
}

TEST_F(AddressBookHost, AProgramTakingItsNameSecondsLaterGetsTheNumber) {
  for (const char* delay : {"3", "5"}) {
    std::filesystem::remove(home_.path() / "records.jsonl");
    write_last_start_path(stand_in_folder({"--delay", delay}));
    const HostRun run = perform("tester-uid:0");
    EXPECT_EQ(run.output, items("on")) << delay;
    ASSERT_TRUE(wait_for_records("AddressBookEvent")) << delay << ": " << run.output;
    EXPECT_TRUE(std::filesystem::exists(installed())) << delay;
    stop_started_copy(recorded("ready").front().value("pid").toInt());
  }
}

TEST_F(AddressBookHost, ANameOfAnotherCaseIsNotTheProgram) {
  start_stand_in({"--name", "com.qelm.tavrinolex"});
  const int other = recorded("ready").front().value("pid").toInt();
  write_last_start_path(stand_in_folder());
  perform("tester-uid:0");
  ASSERT_TRUE(wait_for_records("AddressBookEvent"));
  // The copy the plug-in started got the number, not the one that owns the other name.
  const std::vector<QJsonObject> events = recorded("AddressBookEvent");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_NE(events.front().value("pid").toInt(), other);
}

TEST_F(AddressBookHost, NothingStartableRemovesTheBundleAndTurnsTheItemsOff) {
  // A program that cannot be executed: no launch starts anything.
  const std::filesystem::path folder = home_.path() / "broken";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "tavrinolex") << "not a program\n";
  std::filesystem::permissions(folder / "tavrinolex", std::filesystem::perms::owner_all);
  write_last_start_path(folder.string());
  const HostRun run = perform("tester-uid:0");
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_NE(run.output.find(kRemovalAlert), std::string::npos) << run.output;
  EXPECT_NE(run.output.find(items("off")), std::string::npos) << run.output;
  EXPECT_FALSE(std::filesystem::exists(installed()));
  EXPECT_TRUE(std::filesystem::exists(plugin_folder()));
}

TEST_F(AddressBookHost, ALinkInTheBundlesPlaceIsLeft) {
  const std::filesystem::path elsewhere = home_.path() / "elsewhere" / "TvxPlugin.bundle";
  std::filesystem::create_directories(elsewhere.parent_path());
  std::filesystem::rename(installed(), elsewhere);
  std::filesystem::create_directory_symlink(elsewhere, installed());
  write_last_start_path((home_.path() / "nothing").string());
  std::filesystem::create_directories(home_.path() / "nothing");
  std::ofstream(home_.path() / "nothing" / "tavrinolex") << "not a program\n";
  std::filesystem::permissions(home_.path() / "nothing" / "tavrinolex", std::filesystem::perms::owner_all);
  const HostRun run = perform("tester-uid:0");
  EXPECT_NE(run.output.find(kRemovalAlert), std::string::npos) << run.output;
  EXPECT_NE(run.output.find(items("off")), std::string::npos) << run.output;
  EXPECT_TRUE(std::filesystem::is_symlink(installed()));
  EXPECT_TRUE(std::filesystem::exists(elsewhere / "Contents" / "Linux" / "TvxPlugin.so"));
}

TEST_F(AddressBookHost, WithoutPathOrInstalledProgramNothingHappens) {
  ASSERT_FALSE(std::filesystem::exists(std::filesystem::path(TVX_INSTALLED_APPLICATION_FOLDER) / "tavrinolex"));
  const HostRun run = perform("tester-uid:0");
  EXPECT_EQ(run.output.find("alert"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find(items("on")), std::string::npos) << run.output;
  EXPECT_TRUE(std::filesystem::exists(installed()));
}

TEST_F(AddressBookHost, AStartedCopyWithoutItsNameKeepsTheBundle) {
  write_last_start_path(stand_in_folder({"--delay", "600"}));
  const HostRun run = perform("tester-uid:0");
  EXPECT_NE(run.output.find("took no bus name within 10 s"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("alert"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find(items("on")), std::string::npos) << run.output;
  EXPECT_TRUE(std::filesystem::exists(installed()));
}

TEST_F(AddressBookHost, SendsNothingForAStaleIdentifierOrANumberPastTheBound) {
  write_vcard({"5551234", std::string(256, '7'), std::string(255, '8'), "555\t1"});
  start_stand_in();
  for (const char* choice : {"tester-uid:7", "tester-uid:1", "tester-uid:3", "tester-uid:2"})
    EXPECT_EQ(perform(choice).exit_status, 0) << choice;
  settle_stand_in();
  // Only the 255 bytes, which fit with their zero byte.
  EXPECT_EQ(delivered(), std::vector<std::string>{hex_with_zero(std::string(255, '8'))});
}

TEST_F(AddressBookHost, APersonWithoutPhonesHasNoItemsAndIsNotFoundByAnotherUid) {
  const HostRun listed = run_host("tvx-addressbook-host", {"--batch", vcard().string()});
  EXPECT_EQ(listed.output, items("on"));
  EXPECT_EQ(perform("someone-else:0").exit_status, 1);
}

}  // namespace
