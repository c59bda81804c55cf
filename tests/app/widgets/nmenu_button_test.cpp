// The menu button: Ctrl-click is a context-menu click that leaves the delegate's menu alone, a button without a menu
// acts as a plain button, and a popped-up menu is the button's to delete once it closes.
#include "app/Widgets/nmenu_button.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

// Makes a new menu on each request and hands its ownership to the button. It keeps only a
// QPointer, which turns null when the menu is deleted, so a test can see the deletion without
// taking part in it.
struct MenuDelegate : app::NMenuButtonDelegate {
  std::unique_ptr<QMenu> GetButtonMenuFor(app::NMenuButton*) override {
    ++asked;
    if (!gives_menu) {
      return nullptr;
    }
    auto menu = std::make_unique<QMenu>();
    menu->addAction("Call");
    given = menu.get();
    return menu;
  }
  int asked = 0;
  bool gives_menu = true;
  QPointer<QMenu> given;
};

class MenuButton : public ::testing::Test {
 protected:
  void SetUp() override {
    window_.resize(200, 100);
    button_ = new app::NMenuButton(&window_);
    button_->setGeometry(20, 20, 80, 30);
    button_->SetDelegate(&delegate_);
    window_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
  }
  // The delegate is declared after the window and is destroyed before the button, so it is taken
  // off first.
  void TearDown() override { button_->SetDelegate(nullptr); }
  QWidget window_;
  app::NMenuButton* button_ = nullptr;
  MenuDelegate delegate_;
};

TEST_F(MenuButton, CtrlClickIsAContextMenuClick) {
  // With this policy a context-menu request arrives as a signal, which the spy can count.
  button_->setContextMenuPolicy(Qt::CustomContextMenu);
  QSignalSpy context(button_, &QWidget::customContextMenuRequested);
  QTest::mouseClick(button_, Qt::LeftButton, Qt::ControlModifier, QPoint(10, 10));
  EXPECT_EQ(context.count(), 1);
  EXPECT_EQ(delegate_.asked, 0);
}

TEST_F(MenuButton, WithoutAMenuItActsAsAPlainButton) {
  // A null menu makes the button go on with the ordinary click, after asking once.
  delegate_.gives_menu = false;
  QSignalSpy clicks(button_, &QAbstractButton::clicked);
  QTest::mouseClick(button_, Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_EQ(delegate_.asked, 1);
  EXPECT_EQ(clicks.count(), 1);
}

TEST_F(MenuButton, ThePoppedUpMenuShowsUnderTheButtonAndIsDeletedWhenItCloses) {
  bool down_while_shown = false;
  QPoint menu_top_left;
  // Set up before the press, because the press does not return while the menu is open. The timer
  // fires inside the menu's own event loop and is what closes it.
  QTimer::singleShot(300, [&] {
    down_while_shown = button_->isDown();
    // If no menu was opened there is nothing to close, and the checks below then fail instead of
    // the test crashing.
    if (delegate_.given) {
      menu_top_left = delegate_.given->pos();
      delegate_.given->close();
    }
  });
  QTest::mousePress(button_, Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_EQ(delegate_.asked, 1);
  EXPECT_TRUE(down_while_shown);
  EXPECT_FALSE(button_->isDown());
  // The menu is already gone when the press returns, with no further wait.
  EXPECT_TRUE(delegate_.given.isNull());
  // One pixel in from the left and four below the button. At a height of 30 that is (1, 34) in the
  // button, or (21, 54) in the window.
  EXPECT_EQ(menu_top_left, button_->mapToGlobal(QPoint(1, button_->height() + 4)));
}

}  // namespace
