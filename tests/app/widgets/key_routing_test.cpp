// Typed keys on a shown skinned window with a focused dial field and a recording delegate: Ctrl keys, letters,
// digits with and without the keypad shown, a digit the delegate refuses, Alt-l as "@", the address book shown, the
// arrows as function keys and space.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <QWindow>

#include "app/Widgets/ntransp_view.h"
#include "app/Widgets/ntransp_wnd.h"
#include "gui_wait.h"

namespace {

// Stands in for the window's owner. It records what the window passes on and gives the answers
// that steer the routing: whether a key was accepted and whether the address book is shown.
struct RecordingDelegate : app::NTranspWndDelegate {
  bool KeyPressed(char16_t c, QKeyEvent*) override {
    keys += QChar(c);
    // With the keypad shown this answer decides whether a digit also reaches the field: 1 accepted
    // gives "121", 5 refused leaves "12".
    return answer;
  }
  // The code is kept as upper-case hex, so 0xF700 is recorded as "F700".
  void FuncKeyPressed(char16_t c) override { function_keys += QString::number(c, 16).toUpper(); }
  bool InAB() override { return in_address_book; }

  QString keys;
  QString function_keys;
  bool answer = true;
  bool in_address_book = false;
};

TEST(KeyRouting, KeysGoToTheDelegateOrTheDialFieldAsTheTableSays) {
  struct Case {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool keypad_shown;
    bool in_address_book;
    bool answer;
    QString delegate_keys;
    QString function_keys;
    QString field_text;
  };
  // Without the keypad a digit bypasses the delegate, so its refusal has no effect and 5 still
  // gives "125". With the address book shown the digit goes to the delegate alone.
  const Case cases[] = {
      {"Ctrl-a is the field's", Qt::Key_A, Qt::ControlModifier, false, false, true, "", "", "12"},
      {"a to the delegate", Qt::Key_A, Qt::NoModifier, false, false, true, "a", "", "12"},
      {"1 to the field", Qt::Key_1, Qt::NoModifier, false, false, true, "", "", "121"},
      {"1 with the keypad: both", Qt::Key_1, Qt::NoModifier, true, false, true, "1", "", "121"},
      {"5 refused with the keypad", Qt::Key_5, Qt::NoModifier, true, false, false, "5", "", "12"},
      {"5 refused without the keypad", Qt::Key_5, Qt::NoModifier, false, false, false, "", "", "125"},
      {"# to the field", Qt::Key_NumberSign, Qt::NoModifier, false, false, true, "", "", "12#"},
      {"Alt-l as @", Qt::Key_L, Qt::AltModifier, false, false, true, "@", "", "12"},
      {"l as l", Qt::Key_L, Qt::NoModifier, false, false, true, "l", "", "12"},
      {"1 in the address book", Qt::Key_1, Qt::NoModifier, false, true, true, "1", "", "12"},
      {"up arrow", Qt::Key_Up, Qt::NoModifier, false, false, true, "", "F700", "12"},
      {"down arrow", Qt::Key_Down, Qt::NoModifier, true, false, true, "", "F701", "12"},
      {"space to the field", Qt::Key_Space, Qt::NoModifier, false, false, true, "", "", "12 "},
  };
  app::NTranspWnd window;
  auto* view = new app::NTranspView(&window);
  view->resize(300, 200);
  window.resize(300, 200);
  auto* field = new QLineEdit(view);
  field->setGeometry(10, 10, 200, 24);
  RecordingDelegate delegate;
  window.setDelegate(&delegate);
  window.makeKeyAndOrderFront();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // Typed keys go to the focus widget of the active window, so both waits must succeed before a
  // key is sent.
  ASSERT_TRUE(app_test::wait_until([&] { return window.isActiveWindow(); }));
  field->setFocus();
  ASSERT_TRUE(app_test::wait_until([&] { return field->hasFocus(); }));

  for (const Case& c : cases) {
    field->setText("12");
    // The cursor goes to the end with nothing selected, so a typed 1 is added to "12" and does not
    // replace it.
    field->end(false);
    // Clears the records and also resets both flags, so it must come before they are set. The
    // object stays in place, and the window's pointer to it stays valid.
    delegate = {};
    delegate.answer = c.answer;
    delegate.in_address_book = c.in_address_book;
    window.ReportKeyEvents(c.keypad_shown);
    // Sent to the window and not to the field, so that the key takes the route of real typing.
    QTest::keyClick(window.windowHandle(), c.key, c.modifiers);
    EXPECT_EQ(delegate.keys, c.delegate_keys) << c.name;
    EXPECT_EQ(delegate.function_keys, c.function_keys) << c.name;
    EXPECT_EQ(field->text(), c.field_text) << c.name;
    // Select-all leaves the text unchanged, so the selection is the only sign that the field got
    // the key.
    if (c.modifiers == Qt::ControlModifier) {
      EXPECT_EQ(field->selectedText(), "12") << c.name << ": the field selected all";
    }
  }
  // The delegate is declared after the window and is destroyed first, so the window must let go of
  // it here.
  window.setDelegate(nullptr);
}

}  // namespace
