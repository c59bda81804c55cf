// The text caret blinks only for a while after the user's last key press, click or focus change, then stays shown,
// as the desktop's own fields do: a window at rest then paints nothing. Main thread only; one per application.
#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>

namespace app {

class CaretBlinkLimit : public QObject {
  Q_OBJECT

 public:
  // The desktop's blink time-out (GNOME's cursor-blink-timeout).
  static constexpr std::chrono::milliseconds kBlinkSpan{10000};

  // Watches the application's input from here on; the QApplication must exist. The blinking starts at once.
  explicit CaretBlinkLimit(std::chrono::milliseconds span = kBlinkSpan, QObject* parent = nullptr);
  // Gives the desktop's blinking back.
  ~CaretBlinkLimit() override;

  // True while the caret stays shown without blinking.
  bool Resting() const { return resting_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Blink();
  void Rest();

  const int flash_time_;  // the desktop's, restored on input
  QTimer rest_;
  bool resting_ = false;
};

}  // namespace app
