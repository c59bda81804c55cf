// A button that shows its partner button pressed while it is held. Main thread only.
#pragma once

#include <QPointer>
#include <QPushButton>

namespace app {

class NCoButton : public QPushButton {
  Q_OBJECT

 public:
  using QPushButton::QPushButton;

  // The partner is not owned; it may go away first.
  void SetCoButton(QAbstractButton* partner) { iCoButton = partner; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QPointer<QAbstractButton> iCoButton;
};

}  // namespace app
