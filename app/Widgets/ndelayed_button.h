// A press-and-hold button: held for 1 s it fires DelayedAction instead of its click. Main thread only.
#pragma once

#include <QPushButton>
#include <QTimer>

namespace app {

class NDelayedButton : public QPushButton {
  Q_OBJECT

 public:
  static constexpr int kHoldMilliseconds = 1000;

  explicit NDelayedButton(QWidget* parent = nullptr);

 Q_SIGNALS:
  // The button was held; its click does not follow.
  void DelayedAction(NDelayedButton* button);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void FireDelayedAction();

  QTimer hold_;
  bool iActionDone = false;
};

}  // namespace app
