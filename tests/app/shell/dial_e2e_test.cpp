// Dialling as a person does it: the program under Xvfb, logged in at kamailio, where baresip is registered as
// "tester" and answers at once.
//
// - The number typed with xdotool and a click on the call button reach baresip; the call view slides in; "1#" typed
//   during the call reach baresip as telephone events; a click on hang-up ends the call with a BYE at baresip.
// - Afterwards the redial button's menu lists the number: its first item fills the dial line, and the call button
//   calls baresip again.
#include "peers/baresip.h"
#include "support/sound_server.h"
#include "tavrinolex_fixture.h"

namespace {

using namespace shell_test;

// Window points of the phone tab's controls: the tab view stands at (16, 108) in the window.
constexpr QPoint kKeypadCallButton{68, 344};
constexpr QPoint kRedialButton{150, 344};
constexpr QPoint kCallViewEndButton{150, 348};
// A point of the call view's own background, covered by a key on the keypad.
constexpr QPoint kCallViewBackground{266, 248};

bool is_call_view_blue(const QColor& colour) {
  return colour.blue() > 110 && colour.red() < 60 && colour.green() > 50 && colour.green() < 110;
}

class DialEndToEnd : public Tavrinolex {
 protected:
  void SetUp() override {
    // The call's media run on a private sound server whose microphone hears a tone.
    ASSERT_NE(media_test::sound_server(), nullptr);
    pulse_server_ = media_test::sound_server()->address();
    microphone_ = std::make_unique<media_test::MicrophoneFeeder>(440.0);
    kamailio_ = peers::Kamailio::start();
    ASSERT_NE(kamailio_, nullptr);
    peers::BaresipOptions options;
    options.registrar = "127.0.0.1:" + std::to_string(kamailio_->port());
    options.auto_answer = true;
    options.sip_trace = true;
    baresip_ = peers::Baresip::start(options);
    ASSERT_NE(baresip_, nullptr);
    ASSERT_TRUE(wait_for([&] { return kamailio_->rpc("ul.dump").find("tester") != std::string::npos; }, 10s));
    write_accounts({QJsonObject{
        {"user", "alice"}, {"address", QStringLiteral("127.0.0.1:%1").arg(kamailio_->port())}, {"active", true}}});
  }

  void click(const std::string& window, QPoint at) const {
    peers::run_program(
        {"xdotool", "mousemove", "--window", window, std::to_string(at.x()), std::to_string(at.y()), "click", "1"});
  }
  void type(const std::string& window, const std::string& text) const {
    peers::run_program({"xdotool", "windowfocus", "--sync", window, "type", "--delay", "120", text});
  }

  std::unique_ptr<media_test::MicrophoneFeeder> microphone_;
  std::unique_ptr<peers::Kamailio> kamailio_;
  std::unique_ptr<peers::Baresip> baresip_;
};

TEST_F(DialEndToEnd, TypedNumberCallsBaresipSendsDigitsHangsUpAndIsRedialledFromTheMenu) {
  start();
  std::optional<std::string> window;
  ASSERT_TRUE(wait_for([&] { return (window = main_window()).has_value(); }, 20s)) << log();
  ASSERT_TRUE(wait_for([&] { return is_green(pixel(*window, kLightCentre)); }, 20s)) << log();

  type(*window, "tester");
  click(*window, kKeypadCallButton);
  ASSERT_TRUE(baresip_->wait_for_event("CALL_ESTABLISHED", 15s).has_value()) << log();
  ASSERT_TRUE(wait_for([&] { return is_call_view_blue(pixel(*window, kCallViewBackground)); }, 5s))
      << pixel(*window, kCallViewBackground).name().toStdString();

  type(*window, "1#");
  for (const char* key : {"\"1\"", "\"#\""}) {
    const auto event = baresip_->wait_for_event("CALL_DTMF_START", 10s);
    ASSERT_TRUE(event.has_value()) << log();
    EXPECT_NE(event->find(key), std::string::npos) << *event;
  }

  click(*window, kCallViewEndButton);
  EXPECT_TRUE(baresip_->wait_for_request("BYE", 10s).has_value()) << log();
  ASSERT_TRUE(baresip_->wait_for_event("CALL_CLOSED", 10s).has_value());
  ASSERT_TRUE(wait_for([&] { return !is_call_view_blue(pixel(*window, kCallViewBackground)); }, 5s));

  // The redial menu's first item is the number just called.
  click(*window, kRedialButton);
  std::this_thread::sleep_for(500ms);
  peers::run_program({"xdotool", "key", "Down", "Return"});
  std::this_thread::sleep_for(300ms);
  click(*window, kKeypadCallButton);
  EXPECT_TRUE(baresip_->wait_for_event("CALL_ESTABLISHED", 15s).has_value()) << log();
}

}  // namespace
