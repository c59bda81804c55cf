// NAlert: a small alert inside the main window, over its tab view (a message, an information line and two buttons),
// and the quit countdown that presses the quit button after 9 s. Only one alert shows at a time.
//
// Main thread only. The views are the main window's (the layout owns them); the delegate is not owned and must
// outlive the alert or be cleared first.
#pragma once

#include <QObject>
#include <QVariant>

class QAbstractButton;
class QLabel;
class QWidget;

namespace app {

class NAlert;

class NAlertDelegate {
 public:
  virtual ~NAlertDelegate() = default;
  // The pressed button's tag (1 or 2); the alert is already hidden.
  virtual void AlertButtonPressed(int button_tag, NAlert& alert) = 0;
};

class NAlert : public QObject {
  Q_OBJECT

 public:
  // The alert's views from the layout: the view that holds it, the tab view it lies above, its own view.
  struct Views {
    QWidget* main_view = nullptr;
    QWidget* tab_view = nullptr;
    QWidget* alert_view = nullptr;
    QLabel* message = nullptr;
    QLabel* info = nullptr;
    QAbstractButton* button1 = nullptr;
    QAbstractButton* button2 = nullptr;
  };
  static constexpr int kQuitCountdownSeconds = 9;

  explicit NAlert(const Views& views, QObject* parent = nullptr);

  void SetTag(int tag) { iTag = tag; }
  int Tag() const { return iTag; }
  void SetObjectTag(const QVariant& object) { iObjectTag = object; }
  QVariant ObjectTag() const { return iObjectTag; }
  void SetDelegate(NAlertDelegate* delegate) { iDelegate = delegate; }
  // The buttons' titles from two text keys.
  void SetButton1(const char* key1, const char* key2);
  // False while an alert is shown (it stays unchanged); else shows this one over the phone tab.
  bool DisplayMessage(const char* message_key, const char* info_key);
  bool IsDisplayed() const { return iDisplayed; }
  // The button's answer to the delegate; nothing while no alert is shown.
  void Action(QAbstractButton* button);
  // The quit question with its countdown; false when another alert is shown.
  bool DisplayQuitMessage();
  // The seconds the countdown shows, 0 when none runs.
  int SecondsLeft() const { return seconds_left_; }

 private:
  void countdown_tick(unsigned generation);
  void show_seconds_left();

  Views views_;
  bool iDisplayed = false;
  int iTag = 0;
  QVariant iObjectTag;
  NAlertDelegate* iDelegate = nullptr;
  int seconds_left_ = 0;
  // Each countdown's own number: a tick of a countdown that was answered finds a newer one and stops.
  unsigned countdown_generation_ = 0;
};

}  // namespace app
