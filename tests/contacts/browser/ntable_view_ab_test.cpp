// The contact table driven as a person does: typed keys jump through the delegate or reach the table, a right click
// or a Ctrl-click pops up the delegate's row menu, a press below the rows reaches the window, Clear deletes through
// the delegate while Paste, Copy and Cut do nothing, and the selection picture sits at the owner's offset.
#include "contacts/Browser/ntable_view_ab.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <memory>

#include "gui_wait.h"

namespace {

// A delegate that answers every operation and records what it was asked.
class RecordingDelegate : public contacts::NTableViewABDelegate {
 public:
  QMenu* Menu() override {
    ++menus_asked;
    return &row_menu;
  }
  bool CreateEmailMenu(QMenu& menu, int row) override {
    // Records the row only when it is handed the very menu that Menu gave out. -2 stands for
    // another menu, and -1 for never asked.
    email_menu_for = &menu == &row_menu ? row : -2;
    // Keeps the count as it was at this moment, so a test can tell whether the chooser was hidden
    // before or after the menu was filled.
    hides_at_email_menu = hides;
    return true;
  }
  bool HideConnConfirm() override {
    ++hides;
    return true;
  }
  QMenu* GetFacebookMenu() override { return &facebook_menu; }
  bool SelectItemWithLetter(QChar letter, const QKeyEvent&) override {
    letters += letter;
    return true;
  }
  bool DeleteSelectedItem() override {
    ++deletions;
    return true;
  }
  std::optional<bool> ValidateClear() override { return clear_enabled; }

  QMenu row_menu;
  QMenu facebook_menu;
  int menus_asked = 0;
  int email_menu_for = -1;
  int hides = 0;
  int hides_at_email_menu = -1;
  QString letters;
  int deletions = 0;
  bool clear_enabled = true;
};

// The window around the table, counting the presses the table leaves to it.
class Window : public QWidget {
 public:
  int presses = 0;

 protected:
  // Qt passes a press that a child ignores on to its parent, so one arriving here was left alone
  // by the table. Accepting it ends its way.
  void mousePressEvent(QMouseEvent* event) override {
    ++presses;
    event->accept();
  }
};

class NTableViewABTest : public ::testing::Test {
 protected:
  NTableViewABTest() {
    for (const char* name : {"Anna Zed", "Bob Young", "Carl Xu"}) model_.appendRow(new QStandardItem(name));
    auto* layout = new QVBoxLayout(&window_);
    layout->setContentsMargins(0, 0, 0, 0);
    table_ = new contacts::NTableViewAB(&window_);
    layout->addWidget(table_);
    table_->setModel(&model_);
    table_->SetTableDelegate(&delegate_);
    window_.resize(300, 300);
    window_.show();
    // The rows have no dependable place on screen before the window is shown, and the clicks aim
    // at visualRect.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window_));
    table_->setFocus();
  }
  ~NTableViewABTest() override {
    // An open popup takes the mouse for itself and would swallow the clicks of the next test.
    for (QMenu* menu : {&delegate_.row_menu, &delegate_.facebook_menu}) menu->hide();
  }

  QPoint RowPoint(int row) const { return table_->visualRect(model_.index(row, 0)).center(); }
  // Three rows end well above the lower edge of a 300-pixel window, so 5 pixels above that edge is
  // empty ground.
  QPoint BelowRows() const { return {20, table_->viewport()->height() - 5}; }
  int SelectedRow() const {
    const auto rows = table_->selectionModel()->selectedRows();
    // -1 stands both for no selection and for several rows, so the tests also notice a selection
    // that grew.
    return rows.size() == 1 ? rows.front().row() : -1;
  }

  // The model and the delegate are declared before the window, which owns the table. The table is
  // therefore destroyed first and does not outlive what it points to.
  QStandardItemModel model_;
  RecordingDelegate delegate_;
  Window window_;
  contacts::NTableViewAB* table_ = nullptr;
};

TEST_F(NTableViewABTest, JumpCharactersGoToTheDelegateOtherKeysToTheTable) {
  struct Case {
    const char* name;
    Qt::Key key;
    const char* text;
    Qt::KeyboardModifiers modifiers;
    bool jumps;
  };
  // "}" and "~" are neighbours in the character table, so this pair fixes the upper end of the
  // jump range, and the space lies below its start. Shift and Alt do not keep a character from
  // jumping.
  const Case cases[] = {
      {"a", Qt::Key_A, "a", Qt::NoModifier, true},
      {"Z", Qt::Key_Z, "Z", Qt::ShiftModifier, true},
      {"5", Qt::Key_5, "5", Qt::NoModifier, true},
      {"}", Qt::Key_BraceRight, "}", Qt::ShiftModifier, true},
      {"~", Qt::Key_AsciiTilde, "~", Qt::ShiftModifier, false},
      {"space", Qt::Key_Space, " ", Qt::NoModifier, false},
      {"down", Qt::Key_Down, "", Qt::NoModifier, false},
      {"Alt+x", Qt::Key_X, "x", Qt::AltModifier, true},
  };
  for (const Case& c : cases) {
    delegate_.letters.clear();
    const int hides = delegate_.hides;
    // Built by hand so that key, text and modifiers are exactly those of the case, whatever the
    // keyboard layout.
    QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers, QString::fromUtf8(c.text));
    QApplication::sendEvent(table_, &press);
    EXPECT_EQ(delegate_.letters, c.jumps ? QString::fromUtf8(c.text) : QString()) << c.name;
    // Counted from the value before the key: the chooser is hidden exactly once per key, whether
    // it jumps or goes on to the table.
    EXPECT_EQ(delegate_.hides, hides + 1) << c.name << ": the chooser is hidden first";
  }
}

TEST_F(NTableViewABTest, ArrowsMoveTheSelectionAsInAnyTable) {
  table_->selectRow(0);
  QTest::keyClick(table_, Qt::Key_Down);
  EXPECT_EQ(SelectedRow(), 1);
  EXPECT_TRUE(delegate_.letters.isEmpty());
}

TEST_F(NTableViewABTest, RightClickAndControlClickSelectTheRowAndPopUpItsMenu) {
  struct Case {
    const char* name;
    Qt::MouseButton button;
    Qt::KeyboardModifiers modifiers;
  };
  for (const Case& c : {Case{"right click", Qt::RightButton, Qt::NoModifier},
                        Case{"Ctrl-click", Qt::LeftButton, Qt::ControlModifier}}) {
    // Starts from another row, so the click itself has to move the selection to row 2.
    table_->selectRow(0);
    // The menu of the previous round would otherwise still be open and satisfy the visibility
    // check.
    delegate_.row_menu.hide();
    delegate_.email_menu_for = -1;
    const int hides = delegate_.hides;
    QTest::mouseClick(table_->viewport(), c.button, c.modifiers, RowPoint(2));
    EXPECT_EQ(SelectedRow(), 2) << c.name;
    EXPECT_EQ(delegate_.email_menu_for, 2) << c.name;
    // The count taken while the menu was being filled equals the one from before the click, so the
    // hiding came afterwards.
    EXPECT_EQ(delegate_.hides_at_email_menu, hides) << c.name << ": the chooser is hidden after the menu is filled";
    EXPECT_EQ(delegate_.hides, hides + 1) << c.name;
    EXPECT_TRUE(app_test::wait_until([&] { return delegate_.row_menu.isVisible(); })) << c.name;
    EXPECT_FALSE(delegate_.facebook_menu.isVisible()) << c.name;
  }
  // One request per click over both rounds.
  EXPECT_EQ(delegate_.menus_asked, 2);
}

TEST_F(NTableViewABTest, RightClickBelowTheRowsPopsUpTheFacebookMenuOnly) {
  table_->selectRow(1);
  QTest::mouseClick(table_->viewport(), Qt::RightButton, Qt::NoModifier, BelowRows());
  EXPECT_TRUE(app_test::wait_until([&] { return delegate_.facebook_menu.isVisible(); }));
  EXPECT_EQ(delegate_.menus_asked, 0);
  // A click below the rows leaves the selection as it was.
  EXPECT_EQ(SelectedRow(), 1);
}

TEST_F(NTableViewABTest, WithoutADelegateRightClicksShowNothing) {
  // Without a delegate there is nobody to supply a menu, yet the click on a row must still select
  // it.
  table_->SetTableDelegate(nullptr);
  QTest::mouseClick(table_->viewport(), Qt::RightButton, Qt::NoModifier, BelowRows());
  QTest::mouseClick(table_->viewport(), Qt::RightButton, Qt::NoModifier, RowPoint(1));
  EXPECT_EQ(SelectedRow(), 1);
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

TEST_F(NTableViewABTest, APressBelowTheRowsReachesTheWindowAndOneOnARowDoesNot) {
  QTest::mousePress(table_->viewport(), Qt::LeftButton, Qt::NoModifier, RowPoint(1));
  QTest::mouseRelease(table_->viewport(), Qt::LeftButton, Qt::NoModifier, RowPoint(1));
  // A press on a row is the table's own and does not travel up to the window.
  EXPECT_EQ(window_.presses, 0);
  EXPECT_EQ(SelectedRow(), 1);
  QTest::mousePress(table_->viewport(), Qt::LeftButton, Qt::NoModifier, BelowRows());
  QTest::mouseRelease(table_->viewport(), Qt::LeftButton, Qt::NoModifier, BelowRows());
  EXPECT_EQ(window_.presses, 1);
  // The press went to the window, so the table did not clear the selection as a click on empty
  // ground might.
  EXPECT_EQ(SelectedRow(), 1);
}

TEST_F(NTableViewABTest, TheWheelHidesTheChooserFirst) {
  // -120 is one notch of an ordinary wheel, turned down.
  QWheelEvent wheel(QPointF(20, 20), table_->viewport()->mapToGlobal(QPointF(20, 20)), {}, QPoint(0, -120),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(table_->viewport(), &wheel);
  EXPECT_EQ(delegate_.hides, 1);
}

TEST_F(NTableViewABTest, ClearDeletesThroughTheDelegateAndTheOtherEditCommandsDoNothing) {
  table_->selectRow(1);
  table_->Clear();
  EXPECT_EQ(delegate_.deletions, 1);
  // Serves as a marker: Copy or Cut would overwrite it with the row's text.
  QApplication::clipboard()->setText(QStringLiteral("kept"));
  for (const auto sequence : {QKeySequence::Copy, QKeySequence::Cut, QKeySequence::Paste, QKeySequence::SelectAll}) {
    // Takes the platform's first key binding for the command, so the test does not spell out the
    // keys.
    const QKeyCombination keys = QKeySequence(sequence)[0];
    QTest::keyClick(table_, keys.key(), keys.keyboardModifiers());
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("kept"))
        << QKeySequence(sequence).toString().toStdString();
  }
  table_->Paste();
  // Select All would have made SelectedRow give -1. The three rows are still there because the
  // recording delegate only counts deletions, and nothing was pasted.
  EXPECT_EQ(SelectedRow(), 1);
  EXPECT_EQ(model_.rowCount(), 3);
}

TEST_F(NTableViewABTest, EditMenuItemsAreEnabledByTheRules) {
  using Command = contacts::NTableViewAB::Command;
  struct Case {
    const char* name;
    Command command;
    bool selected;
    bool delegate_enables_clear;
    bool enabled;
  };
  // Clear follows the delegate's answer. Select All, Cut, Copy and Paste are disabled even with a
  // row selected, and any other item needs a selection.
  const Case cases[] = {
      {"Clear as the delegate says yes", Command::Clear, true, true, true},
      {"Clear as the delegate says no", Command::Clear, true, false, false},
      {"Select All", Command::SelectAll, true, true, false},
      {"Cut", Command::Cut, true, true, false},
      {"Copy", Command::Copy, true, true, false},
      {"Paste", Command::Paste, true, true, false},
      {"another item with a row selected", Command::Other, true, true, true},
      {"another item without", Command::Other, false, true, false},
  };
  for (const Case& c : cases) {
    // Drops the row selected by the previous case, so that the last case really runs without one.
    table_->clearSelection();
    if (c.selected) table_->selectRow(0);
    delegate_.clear_enabled = c.delegate_enables_clear;
    EXPECT_EQ(table_->ValidateCommand(c.command), c.enabled) << c.name;
  }
  // A delegate that does not answer the Clear validation leaves the item disabled.
  contacts::NTableViewABDelegate silent;
  table_->SetTableDelegate(&silent);
  EXPECT_FALSE(table_->ValidateCommand(Command::Clear));
}

TEST_F(NTableViewABTest, TheSelectionPictureIsDrawnUnderSelectedRowsAtTheOwnersOffset) {
  QPixmap selector(250, 12);
  selector.fill(Qt::red);
  window_.resize(320, 300);
  QPalette colours = table_->palette();
  colours.setColor(QPalette::Base, Qt::white);
  table_->setPalette(colours);
  for (const int offset : {34, 46}) {
    table_->SetSelector(selector, offset);
    table_->selectRow(1);
    // The samples reach offset + 203, which is 249 for the larger offset, so the viewport has to
    // be wide enough before it is grabbed.
    ASSERT_TRUE(app_test::wait_until([&] { return table_->viewport()->width() >= offset + 210; }));
    const QImage image = table_->viewport()->grab().toImage();
    const QRect row = table_->visualRect(model_.index(1, 0));
    const int y = row.top() + 1;
    EXPECT_EQ(table_->SelectorHeight(), 12);
    EXPECT_NE(image.pixelColor(offset - 1, y), QColor(Qt::red)) << offset;
    EXPECT_EQ(image.pixelColor(offset, y), QColor(Qt::red)) << offset;
    // Column offset + 202 and row 11 are the last ones inside a 203 by 12 rectangle counted from
    // 0. The next column and the next row must be free of red.
    EXPECT_EQ(image.pixelColor(offset + 202, row.top() + 11), QColor(Qt::red)) << offset << ": 203 wide";
    EXPECT_NE(image.pixelColor(offset + 203, y), QColor(Qt::red)) << offset << ": the picture's own rectangle only";
    EXPECT_NE(image.pixelColor(offset, row.top() + 12), QColor(Qt::red)) << offset << ": as high as the picture";
    // No style highlight beside the picture.
    EXPECT_EQ(image.pixelColor(2, y), QColor(Qt::white)) << offset;
    const QRect other = table_->visualRect(model_.index(0, 0));
    // Row 0 is not selected, so no picture may be drawn under it.
    EXPECT_NE(image.pixelColor(offset, other.top() + 1), QColor(Qt::red)) << offset;
  }
}

}  // namespace
