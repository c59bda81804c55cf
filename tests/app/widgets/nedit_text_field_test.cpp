// The dial-number field over a stand-in of the call lines: which line states let a click start editing, and the
// end of editing.
#include "app/Widgets/nedit_text_field.h"

#include <gtest/gtest.h>

#include <QTest>

#include "gui_wait.h"

namespace {

// The defaults describe a ready slot that can dial, so an untouched object also serves as the line
// to dial on.
struct StandInLine : app::DialLine {
  int slot() const override { return slot_number; }
  bool canDial() const override { return can_dial; }
  int state() const override { return line_state; }
  int slot_number = 1;
  bool can_dial = true;
  int line_state = 1;
};

// A null pointer in either member means that there is no such line.
struct StandInLines : app::DialLines {
  app::DialLine* CurrentLine() override { return current; }
  app::DialLine* GetDialLine() override { return dial_line; }
  app::DialLine* current = nullptr;
  app::DialLine* dial_line = nullptr;
};

TEST(EditTextField, AClickStartsEditingOnlyWhileANumberMayBeTyped) {
  enum { kOff = 0, kReady = 1, kDialing = 2, kConnected = app::kLnStateConnected };
  struct Case {
    const char* name;
    bool has_current;
    int slot;
    bool can_dial;
    int state;
    bool has_dial_line;
    bool editable;
  };
  // On a numbered slot the slot's own state decides: a connected call blocks typing even though
  // can_dial is true and a dial line exists. On slot 0 can_dial is false in both rows, and only
  // the presence of a dial line makes the difference. Without a current line a dial line does not
  // help.
  const Case cases[] = {
      {"ready slot", true, 1, true, kReady, false, true},
      {"dialling slot", true, 2, true, kDialing, false, true},
      {"call up on the slot", true, 3, true, kConnected, true, false},
      {"switched-off slot", true, 4, false, kOff, true, false},
      {"status line with a line to dial on", true, 0, false, kReady, true, true},
      {"status line without one", true, 0, false, kReady, false, false},
      {"no current line", false, 1, true, kReady, true, false},
  };
  QWidget window;
  window.resize(240, 60);
  auto* field = new app::NEditTextField(&window);
  field->setGeometry(10, 10, 200, 24);
  StandInLines lines;
  field->SetLines(&lines);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.activateWindow();
  // A field reports focus only in an active window, so without this wait the editable cases could
  // fail.
  ASSERT_TRUE(app_test::wait_until([&] { return window.isActiveWindow(); }));
  for (const Case& c : cases) {
    // Puts the field back to read-only without focus, so that an editable case cannot carry over
    // into the next.
    field->EndEdit();
    StandInLine current, dial_line;
    current.slot_number = c.slot;
    current.can_dial = c.can_dial;
    current.line_state = c.state;
    lines.current = c.has_current ? &current : nullptr;
    lines.dial_line = c.has_dial_line ? &dial_line : nullptr;
    QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(20, 12));
    // Editing needs both the writable field and the focus, so the two are checked against the same
    // expectation.
    EXPECT_EQ(!field->isReadOnly(), c.editable) << c.name;
    EXPECT_EQ(field->hasFocus(), c.editable) << c.name;
  }
  field->EndEdit();
  EXPECT_TRUE(field->isReadOnly());
  EXPECT_FALSE(field->hasFocus());
  // The lines are declared after the window and are gone before the field is, so the field must
  // drop its pointer.
  field->SetLines(nullptr);
}

}  // namespace
