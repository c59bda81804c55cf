// The program logged in at kamailio, where baresip is registered as "tester" and answers at once; the media run on
// a private sound server whose microphone hears a tone. The points of the phone tab's controls, and xdotool's clicks
// and typing.
#pragma once

#include "program_fixture.h"
#include "support/sound_server.h"

namespace shell_test {

// Window points of the phone tab's controls: the tab view stands at (16, 108) in the window.
inline constexpr QPoint kKeypadCallButton{68, 344};
inline constexpr QPoint kRedialButton{150, 344};
inline constexpr QPoint kCallViewEndButton{150, 348};
inline constexpr QPoint kCallViewRecordButton{181, 177};
// A point of the call view's own background, covered by a key on the keypad.
inline constexpr QPoint kCallViewBackground{266, 248};

inline bool is_call_view_blue(const QColor& colour) {
  return colour.blue() > 110 && colour.red() < 60 && colour.green() > 50 && colour.green() < 110;
}

class LoggedInProgram : public Tavrinolex {
 protected:
  void SetUp() override {
    // The call's media run on a private sound server whose microphone hears a tone.
    ASSERT_NE(media_test::sound_server(), nullptr);
    pulse_server_ = media_test::sound_server()->address();
    microphone_ = std::make_unique<media_test::MicrophoneFeeder>(440.0);
    kamailio_ = peers::Kamailio::start();
    ASSERT_NE(kamailio_, nullptr);
    baresip_ = start_tester(*kamailio_);
    ASSERT_NE(baresip_, nullptr);
    write_accounts(alice_at(kamailio_->port()));
  }

  // Starts the program and waits until its window shows the login; the window's X id, none on failure.
  std::optional<std::string> start_logged_in() {
    start();
    std::optional<std::string> window;
    if (!wait_for([&] { return (window = main_window()).has_value(); }, 20s)) return std::nullopt;
    if (!wait_for([&] { return is_green(pixel(*window, kLightCentre)); }, 20s)) return std::nullopt;
    return window;
  }

  // Types tester's number and clicks the call button; whether baresip answered and the call view came in.
  bool call_tester(const std::string& window) {
    type(window, "tester");
    click(window, kKeypadCallButton);
    if (!baresip_->wait_for_event("CALL_ESTABLISHED", 15s).has_value()) return false;
    return wait_for([&] { return is_call_view_blue(pixel(window, kCallViewBackground)); }, 5s);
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

}  // namespace shell_test
