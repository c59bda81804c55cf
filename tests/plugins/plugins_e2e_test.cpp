// The plug-ins as a person uses them: the real program logged in at kamailio under Xvfb, where baresip is registered
// as "tester" and answers at once; the hosts run in batch mode in the program's environment.
//
// - Dialer, program running: "tester" typed into tvx-dialer-host's window and dialled with Return is on the dial
//   line, no INVITE has left, and the call button rings baresip.
// - Dialer, program stopped: the plug-in starts it from LastStartPath; once logged in, the call button rings baresip.
// - Address book, program running: the item on tester's X-SIP value of a vCard rings baresip; the bundle the host
//   loaded is the one the program's own start installed, which also wrote the hosts' desktop entries. The same value
//   chosen in tvx-addressbook-host's window rings baresip too.
// - Address book, program stopped: the plug-in starts it, and the number is dialled once it is logged in.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <fstream>

#include "app/Support/plugin_install.h"
#include "logged_in_program.h"

namespace {

using namespace shell_test;

class PluginsEndToEnd : public LoggedInProgram {
 protected:
  // The program a plug-in starts leaves its session; this process reaps it.
  PluginsEndToEnd() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }

  void TearDown() override {
    if (program_ != nullptr) program_->stop();
    if (started_ > 0) stop_started_program();
  }

  // Runs a host of the application folder in the program's environment to its end; its output.
  std::string run_host(const std::string& host, const std::vector<std::string>& arguments) const {
    std::vector<std::string> command = environment();
    command.push_back(std::string(TVX_BUNDLE_DIR) + "/" + host);
    command.insert(command.end(), arguments.begin(), arguments.end());
    const std::filesystem::path log = home_.path() / (host + ".log");
    // Not run_program: the program a plug-in starts keeps the host's output open.
    peers::Process process(command, log);
    EXPECT_TRUE(process.ends_within(60s)) << host;
    EXPECT_EQ(process.exit_status(), 0) << host;
    return read_file(log);
  }

  // The settings of a program never started here but for its recorded folder.
  void write_stopped_program_settings() const {
    write_settings({{"sipArray", alice_at(kamailio_->port())}, {"LastStartPath", TVX_BUNDLE_DIR}});
  }

  // Waits for the window of the program a plug-in started; the window, none on failure. `before_login` runs once
  // the window is there, before the login is awaited.
  std::optional<std::string> started_program_logged_in(const std::function<void(const std::string&)>& before_login =
                                                           [](const std::string&) {}) {
    const std::string answer =
        run({"gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
             "--method", "org.freedesktop.DBus.GetConnectionUnixProcessID", "com.qelm.Tavrinolex"})
            .output;
    const size_t number = answer.find("uint32 ");
    if (number == std::string::npos) return std::nullopt;
    started_ = std::stoi(answer.substr(number + 7));
    std::optional<std::string> window;
    if (!wait_for([&] { return (window = main_window()).has_value(); }, 20s)) return std::nullopt;
    before_login(*window);
    if (!wait_for([&] { return is_green(pixel(*window, kLightCentre)); }, 20s)) return std::nullopt;
    return window;
  }

  void stop_started_program() {
    ::kill(started_, SIGTERM);
    if (!wait_for([&] { return ::waitpid(started_, nullptr, WNOHANG) == started_; }, 5s)) {
      ::kill(started_, SIGKILL);
      ::waitpid(started_, nullptr, 0);
    }
  }

  std::string write_vcard() const {
    const std::filesystem::path file = home_.path() / "tester.vcf";
    std::ofstream(file) << "BEGIN:VCARD\nVERSION:3.0\nUID:tester-uid\nFN:Tess Tester\nX-SIP:tester\nEND:VCARD\n";
    return file.string();
  }

  pid_t started_ = 0;
};

constexpr char kNoAlert[] = "alert";
// The keypad's backspace button, shown while the dial line holds text: the tab view stands at (16, 108).
constexpr QPoint kBackspaceButton{16 + 248, 108 + 19};

TEST_F(PluginsEndToEnd, TheDialWindowPutsTheNumberOnTheRunningProgramsDialLine) {
  const std::optional<std::string> window = start_logged_in();
  ASSERT_TRUE(window.has_value()) << log();
  const QColor empty_line = pixel(*window, kBackspaceButton);
  // The dial window, as the desktop entry opens it: the number typed into its field, Return dials.
  std::vector<std::string> command = environment();
  command.push_back(std::string(TVX_BUNDLE_DIR) + "/tvx-dialer-host");
  peers::Process host(command, home_.path() / "tvx-dialer-host.log");
  std::optional<std::string> dial_window;
  ASSERT_TRUE(wait_for([&] { return (dial_window = window_named("^Dial$")).has_value(); }, 20s));
  type(*dial_window, "tester");
  peers::run_program({"xdotool", "windowfocus", "--sync", *dial_window, "key", "Return"});
  EXPECT_TRUE(wait_for([&] { return pixel(*window, kBackspaceButton) != empty_line; }, 10s))
      << read_file(home_.path() / "tvx-dialer-host.log");
  // On the line only: no call has begun.
  EXPECT_FALSE(baresip_->wait_for_request("INVITE", 0ms).has_value());
  EXPECT_FALSE(is_call_view_blue(pixel(*window, kCallViewBackground)));
  host.stop();
  click(*window, kKeypadCallButton);
  EXPECT_TRUE(baresip_->wait_for_event("CALL_ESTABLISHED", 15s).has_value()) << log();
}

TEST_F(PluginsEndToEnd, TheDialerStartsAStoppedProgramWithTheNumberOnItsLine) {
  write_stopped_program_settings();
  const std::string output = run_host("tvx-dialer-host", {"--batch", "--dial", "tester"});
  EXPECT_EQ(output.find(kNoAlert), std::string::npos) << output;
  // The number came before the login and waits; it is put on the line after the login.
  QColor empty_line;
  const std::optional<std::string> window = started_program_logged_in([&](const std::string& shown) {
    // Painted once its light shows, red while logging in.
    wait_for([&] { return pixel(shown, kLightCentre).red() > 150 || is_green(pixel(shown, kLightCentre)); }, 10s);
    empty_line = pixel(shown, kBackspaceButton);
  });
  ASSERT_TRUE(window.has_value()) << output;
  EXPECT_TRUE(wait_for([&] { return pixel(*window, kBackspaceButton) != empty_line; }, 10s)) << output;
  EXPECT_FALSE(baresip_->wait_for_request("INVITE", 0ms).has_value());
  click(*window, kKeypadCallButton);
  EXPECT_TRUE(baresip_->wait_for_event("CALL_ESTABLISHED", 15s).has_value())
      << read_file(home_.path() / "tvx-dialer-host.log");
}

TEST_F(PluginsEndToEnd, TheAddressBookItemRingsBaresipThroughTheRunningProgram) {
  ASSERT_TRUE(start_logged_in().has_value()) << log();
  // The program's start installed the bundle the host loads.
  const std::filesystem::path installed =
      home_.path() / "data" / "com.qelm.Tavrinolex" / "Address Book Plug-Ins" / "TvxPlugin.bundle";
  ASSERT_TRUE(std::filesystem::exists(installed / "Contents" / "Linux" / "TvxPlugin.so"));
  const std::filesystem::path entries = home_.path() / "data" / "applications";
  EXPECT_NE(read_file(entries / "tvx-dialer-host.desktop").find("Exec=" TVX_BUNDLE_DIR "/tvx-dialer-host\n"),
            std::string::npos);
  EXPECT_NE(
      read_file(entries / "tvx-addressbook-host.desktop").find("Exec=" TVX_BUNDLE_DIR "/tvx-addressbook-host %f\n"),
      std::string::npos);
  const std::string output = run_host("tvx-addressbook-host", {"--batch", "--perform", "tester-uid:0", write_vcard()});
  EXPECT_EQ(output, "tester-uid:0\ttester\tDial with Tavrinolex\ton\n");
  EXPECT_TRUE(baresip_->wait_for_event("CALL_ESTABLISHED", 15s).has_value()) << log();
}

TEST_F(PluginsEndToEnd, TheAddressBookWindowsItemRingsBaresip) {
  ASSERT_TRUE(start_logged_in().has_value()) << log();
  std::vector<std::string> command = environment();
  command.insert(command.end(), {std::string(TVX_BUNDLE_DIR) + "/tvx-addressbook-host", write_vcard()});
  peers::Process host(command, home_.path() / "tvx-addressbook-host.log");
  std::optional<std::string> people;
  ASSERT_TRUE(wait_for([&] { return (people = window_named("^Address Book$")).has_value(); }, 20s));
  // The person's row, then its X-SIP value, chosen with Return.
  peers::run_program({"xdotool", "windowfocus", "--sync", *people, "key", "--delay", "120", "Down", "Down", "Return"});
  EXPECT_TRUE(baresip_->wait_for_event("CALL_ESTABLISHED", 15s).has_value())
      << read_file(home_.path() / "tvx-addressbook-host.log");
}

TEST_F(PluginsEndToEnd, TheAddressBookItemStartsAStoppedProgramThatRingsBaresip) {
  write_stopped_program_settings();
  ASSERT_TRUE(app::InstallPlugin(
      QStringLiteral(TVX_BUNDLE_DIR "/Contents/Frameworks/TvxPlugin.bundle"),
      QString::fromStdString((home_.path() / "data" / "com.qelm.Tavrinolex" / "Address Book Plug-Ins").string())));
  const std::string output = run_host("tvx-addressbook-host", {"--batch", "--perform", "tester-uid:0", write_vcard()});
  EXPECT_EQ(output.find(kNoAlert), std::string::npos) << output;
  ASSERT_TRUE(started_program_logged_in().has_value()) << read_file(home_.path() / "tvx-addressbook-host.log");
  EXPECT_TRUE(baresip_->wait_for_event("CALL_ESTABLISHED", 20s).has_value())
      << read_file(home_.path() / "tvx-addressbook-host.log");
}

}  // namespace
