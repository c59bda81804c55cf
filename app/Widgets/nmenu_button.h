// A button that pops up the menu its delegate gives, under itself; Ctrl-click is a context-menu click. Main thread.
#pragma once

#include <QMenu>
#include <QPushButton>
#include <memory>

namespace app {

class NMenuButton;

class NMenuButtonDelegate {
 public:
  virtual ~NMenuButtonDelegate() = default;
  // The menu to pop up, handed over to the button; null lets the button act as a plain button.
  virtual std::unique_ptr<QMenu> GetButtonMenuFor(NMenuButton* button) = 0;
};

class NMenuButton : public QPushButton {
  Q_OBJECT

 public:
  explicit NMenuButton(QWidget* parent = nullptr);

  // Not owned; must outlive the button or be cleared first.
  void SetDelegate(NMenuButtonDelegate* delegate) { iDelegate = delegate; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  NMenuButtonDelegate* iDelegate = nullptr;
};

}  // namespace app
