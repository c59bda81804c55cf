/*
 * Shows one alert at a time inside the main view and reports the pressed button's tag to the
 * delegate. iDisplayed guards the whole: DisplayMessage() refuses while it is set, and Action()
 * clears it. The quit question adds a countdown that, left alone, ends as a press of the second
 * button.
 */
#include "app/MainWindow/nalert.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QStackedWidget>
#include <QTimer>

#include "app/MainWindow/window_texts.h"

namespace app {

namespace {

// Where the alert lies in the main view (the layout's point, with y counted from the top).
constexpr QPoint kAlertOrigin(25, 222);

void select_first_tab(QWidget* tab_view) {
  if (auto* tabs = qobject_cast<QStackedWidget*>(tab_view)) tabs->setCurrentIndex(0);
}

}  // namespace

NAlert::NAlert(const Views& views, QObject* parent) : QObject(parent), views_(views) {
  views_.alert_view->hide();
  for (QAbstractButton* button : {views_.button1, views_.button2})
    connect(button, &QAbstractButton::clicked, this, [this, button] { Action(button); });
}

void NAlert::SetButton1(const char* key1, const char* key2) {
  views_.button1->setText(platform::TextFor(WindowTexts(), key1));
  views_.button2->setText(platform::TextFor(WindowTexts(), key2));
}

bool NAlert::DisplayMessage(const char* message_key, const char* info_key) {
  if (iDisplayed) return false;
  views_.message->setText(platform::TextFor(WindowTexts(), message_key));
  views_.info->setText(info_key[0] != '\0' ? platform::TextFor(WindowTexts(), info_key) : QString());
  select_first_tab(views_.tab_view);
  // setParent() hides the widget, so show() must come after it; raise() then puts it above its
  // siblings.
  views_.alert_view->setParent(views_.main_view);
  views_.alert_view->move(kAlertOrigin);
  views_.alert_view->show();
  views_.alert_view->raise();
  iDisplayed = true;
  return true;
}

void NAlert::Action(QAbstractButton* button) {
  if (!iDisplayed) return;
  views_.alert_view->hide();
  // Cleared before the delegate is called, so that the delegate can put up another message at
  // once.
  iDisplayed = false;
  seconds_left_ = 0;
  if (iDelegate != nullptr) iDelegate->AlertButtonPressed(button->property("tag").toInt(), *this);
}

bool NAlert::DisplayQuitMessage() {
  if (!DisplayMessage("WantQuit", "")) return false;
  iTag = 0;
  seconds_left_ = kQuitCountdownSeconds;
  show_seconds_left();
  SetButton1("SMSabt", "BtnQuit");
  QApplication::alert(views_.main_view->window(), 0);
  // Ticks of an earlier countdown carry an older number and stop themselves. Without it, a
  // question closed and asked again within a second would be counted down by two timers.
  const unsigned generation = ++countdown_generation_;
  QTimer::singleShot(1000, this, [this, generation] { countdown_tick(generation); });
  return true;
}

void NAlert::countdown_tick(unsigned generation) {
  if (generation != countdown_generation_ || !iDisplayed) return;
  if (--seconds_left_ == 0) {
    // Takes the same path as a click.
    Action(views_.button2);
    return;
  }
  show_seconds_left();
  QTimer::singleShot(1000, this, [this, generation] { countdown_tick(generation); });
}

void NAlert::show_seconds_left() {
  views_.info->setText(platform::TextFor(WindowTexts(), "QuitTime").arg(seconds_left_));
}

}  // namespace app
