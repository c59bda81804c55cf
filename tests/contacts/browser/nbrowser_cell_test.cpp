// The list cells as drawn in the contact table: the two-part text's fonts and colours, plain or highlighted, the
// custom colour kept when highlighted, the picture column, a picture that did not decode, a 10,000-character name,
// control characters, and the Facebook cell with and without phone numbers.
#include "contacts/Browser/nbrowser_cell.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QStandardItemModel>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>
#include <cmath>
#include <functional>
#include <memory>

#include "app/Widgets/named_image.h"
#include "contacts/Browser/nbrowser_facebook_cell.h"
#include "contacts/Browser/ntable_view_ab.h"
#include "gui_wait.h"

namespace {

// Each channel is 64 away from black, more than the tolerance of 40 in has_colour, so bare ground
// is not taken for black text.
const QColor kBackground(0x40, 0x40, 0x40);
const QColor kOwnColour(0, 176, 0);  // the presence green

bool near(QColor a, QColor b, int tolerance) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

// Whether some pixel of the area is within the tolerance of the colour (a text's strokes blend into the ground).
bool has_colour(const QImage& image, const QRect& area, QColor colour, int tolerance = 40) {
  // The area is clipped to the image, so a row reaching past the grabbed viewport does no harm.
  for (int y = std::max(area.top(), 0); y <= std::min(area.bottom(), image.height() - 1); ++y) {
    for (int x = std::max(area.left(), 0); x <= std::min(area.right(), image.width() - 1); ++x) {
      if (near(image.pixelColor(x, y), colour, tolerance)) return true;
    }
  }
  return false;
}

// The columns of the area holding something other than the background.
std::pair<int, int> drawn_columns(const QImage& image, const QRect& area) {
  // Both stay -1 when nothing is drawn, so a missing text fails the callers' lower bounds. The
  // area is not clipped here and has to lie within the image, as a pixel outside it would count as
  // drawn.
  int first = -1;
  int last = -1;
  for (int x = area.left(); x <= area.right(); ++x) {
    for (int y = area.top(); y <= area.bottom(); ++y) {
      if (image.pixelColor(x, y) != kBackground) {
        if (first < 0) first = x;
        last = x;
        // One pixel is enough for a column to count.
        break;
      }
    }
  }
  return {first, last};
}

QImage solid(QColor colour, int side) {
  QImage image(side, side, QImage::Format_ARGB32);
  image.fill(colour);
  return image;
}

// A contact table of 40-pixel rows on a dark ground, its rows drawn by the cell under test.
class CellTest : public ::testing::Test {
 protected:
  CellTest() {
    app::SetPicturesFolder(TVX_PICTURES_DIR);
    QPalette colours = table_.palette();
    colours.setColor(QPalette::Base, kBackground);
    // The ordinary text colour of the table is a green found nowhere else in the palette set here,
    // so the tests can tell it from the colours the cell picks itself.
    colours.setColor(QPalette::Text, kOwnColour);
    table_.setPalette(colours);
    // Lets Show highlight several rows side by side, so one image covers all cases.
    table_.setSelectionMode(QAbstractItemView::MultiSelection);
    table_.verticalHeader()->setDefaultSectionSize(kRowHeight);
    table_.horizontalHeader()->hide();
    table_.setModel(&model_);
    table_.resize(320, 400);
  }

  // The model owns the item. The returned pointer is for setting further roles and is valid until
  // the model is cleared.
  QStandardItem* Add(const QString& text) {
    auto* item = new QStandardItem(text);
    model_.appendRow(item);
    return item;
  }

  QImage Show(QAbstractItemDelegate& cell, const std::vector<int>& selected = {}) {
    table_.setItemDelegate(&cell);
    for (const int row : selected) {
      table_.selectionModel()->select(model_.index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    table_.show();
    // A function that returns a value cannot use ASSERT_TRUE, so a window that never appears is
    // recorded as a failure and the grab still runs.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&table_));
    // The viewport is grabbed, not the whole table, so that the rectangles from Row, which are in
    // viewport coordinates, fit the image directly.
    QImage image = table_.viewport()->grab().toImage();
    // The table does not own its delegate, and the cells are locals of the tests, so it lets go of
    // the cell before that is destroyed.
    table_.setItemDelegate(nullptr);
    return image;
  }

  QRect Row(int row) const { return table_.visualRect(model_.index(row, 0)); }

  static constexpr int kRowHeight = 40;
  // Declared before the table so that it outlives it.
  QStandardItemModel model_;
  contacts::NTableViewAB table_;
};

TEST_F(CellTest, TextColoursFollowTheLineBreakTheHighlightAndTheCustomColour) {
  struct Case {
    const char* name;
    const char* text;
    bool selected;
    bool custom;
    std::vector<QColor> shown;
    std::vector<QColor> absent;
  };
  // A line break makes two parts, blue over black, or yellow over white when highlighted. A single
  // line takes the table's text colour and turns white when highlighted, unless the row asks to
  // keep its custom colour. Wide letters give strokes solid enough to reach the pure colour.
  const Case cases[] = {
      {"two lines", "WWWWWWWW\nHHHHHHHHHH", false, false, {Qt::blue, Qt::black}, {Qt::yellow, Qt::white}},
      {"two lines, highlighted", "WWWWWWWW\nHHHHHHHHHH", true, false, {Qt::yellow, Qt::white}, {Qt::blue, Qt::black}},
      {"one line", "WWWWWWWW", false, false, {kOwnColour}, {Qt::white, Qt::blue}},
      {"one line, highlighted", "WWWWWWWW", true, false, {Qt::white}, {kOwnColour}},
      {"one line, highlighted, custom colour", "WWWWWWWW", true, true, {kOwnColour}, {Qt::white}},
  };
  std::vector<int> selected;
  for (const Case& c : cases) {
    Add(QString::fromUtf8(c.text))->setData(c.custom, contacts::kCustomColorRole);
    // The row just added is the last one, so its index is the row count less one.
    if (c.selected) selected.push_back(model_.rowCount() - 1);
  }
  contacts::NBrowserCell cell;
  const QImage image = Show(cell, selected);
  for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
    const Case& c = cases[i];
    const QRect row = Row(i);
    for (const QColor colour : c.shown)
      EXPECT_TRUE(has_colour(image, row, colour)) << c.name << " " << colour.name().toStdString();
    for (const QColor colour : c.absent)
      EXPECT_FALSE(has_colour(image, row, colour)) << c.name << " " << colour.name().toStdString();
  }
  // The name sits above the second part: blue only in the upper half, black only in the lower.
  const QRect first = Row(0);
  // In a 40-pixel row the three areas are the upper 20 pixels, everything from 22 down and
  // everything from 16 down. The margins around the middle keep a glyph's edge there from deciding
  // the result.
  EXPECT_TRUE(has_colour(image, first.adjusted(0, 0, 0, -first.height() / 2), Qt::blue));
  EXPECT_FALSE(has_colour(image, first.adjusted(0, first.height() / 2 + 2, 0, 0), Qt::blue));
  EXPECT_TRUE(has_colour(image, first.adjusted(0, first.height() / 2 - 4, 0, 0), Qt::black));
}

TEST_F(CellTest, ThePictureSitsInItsColumnAndTheTextBesideIt) {
  struct Case {
    const char* name;
    bool picture;
    int tag;
    int text_left;  // the text starts 10 to the right of the picture column
  };
  // With a picture the text starts at 22 (picture) + 5 (gap) + 10 = 37. A tag of 10 widens the
  // column by as much, to 47, and leaves the picture where it was. Without a picture only the 10
  // remain.
  const Case cases[] = {{"no picture", false, 0, 10}, {"picture", true, 0, 22 + 5 + 10}, {"tag 10", true, 10, 47}};
  for (const Case& c : cases) {
    // Each case starts from an empty model, so its item is row 0 again.
    model_.clear();
    QStandardItem* item = Add(QStringLiteral("IIII"));
    if (c.picture) item->setData(solid(Qt::red, 22), Qt::DecorationRole);
    contacts::NBrowserCell cell;
    cell.SetTag(c.tag);
    const QImage image = Show(cell);
    const QRect row = Row(0);
    // Lower left at ceil((40 + 22) / 2) = 31 below the top: the 22-pixel picture's top at 9.
    const int top = row.top() + 9;
    // Three samples pin the picture's top left corner: red at 4 from the left and 9 from the top,
    // but not one pixel higher or one further left.
    EXPECT_EQ(image.pixelColor(row.left() + 4, top) == QColor(Qt::red), c.picture) << c.name;
    EXPECT_NE(image.pixelColor(row.left() + 4, top - 1), QColor(Qt::red)) << c.name;
    EXPECT_NE(image.pixelColor(row.left() + 3, top), QColor(Qt::red)) << c.name;
    // The picture covers columns 4 to 25, so the search for text starts at 27 when there is one.
    // Taking 27 off the width keeps the area inside the row in both cases.
    const QRect text_area(row.left() + (c.picture ? 27 : 0), row.top(), row.width() - 27, row.height());
    const auto [first, last] = drawn_columns(image, text_area);
    EXPECT_GE(first, row.left() + c.text_left) << c.name;
    // The 3 pixels allow for the blank that a font leaves before the first stem.
    EXPECT_LE(first, row.left() + c.text_left + 3) << c.name;
  }
}

TEST_F(CellTest, AMissingOrUndecodablePictureDrawsTheDefault) {
  // Decoding fails and gives a null image, so this row has a picture role with nothing to draw,
  // while the next row has no such role at all. Both must fall back to the default.
  Add(QStringLiteral("broken"))->setData(QImage::fromData(QByteArray("not a picture")), Qt::DecorationRole);
  Add(QStringLiteral("none"));
  contacts::NBrowserCell cell;
  // The default takes the place of an ordinary picture, columns 4 to 25 and rows 9 to 30, so the
  // sample at 10, 20 lies well inside it.
  cell.SetDefaultPicture(solid(Qt::green, 22));
  const QImage image = Show(cell);
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(image.pixelColor(Row(i).left() + 10, Row(i).top() + 20), QColor(Qt::green)) << i;
}

TEST_F(CellTest, AHugeNameIsTruncatedInTheMiddleWithinTheCell) {
  // 1 + 9998 + 1 makes 10,000 characters. The wide letter at either end shows whether both ends
  // survive the shortening.
  const QString huge = QStringLiteral("W") + QString(9998, 'i') + QStringLiteral("W");
  Add(huge);
  // A short name with the same first letter shows where an unshortened text begins.
  Add(QStringLiteral("W") + QString(10, 'i') + QStringLiteral("W"));
  // Otherwise the only column would stretch over the whole viewport and the width of 200 would not
  // hold.
  table_.horizontalHeader()->setStretchLastSection(false);
  table_.setColumnWidth(0, 200);
  contacts::NBrowserCell cell;
  const QImage image = Show(cell);
  const QRect row = Row(0);
  ASSERT_EQ(row.right(), 199);
  // Searches the full width of the image, not just the cell, so that anything drawn beyond column
  // 199 is noticed. The last drawn column has to lie between 170 and 199.
  const auto [first, last] = drawn_columns(image, QRect(0, row.top(), image.width(), row.height()));
  EXPECT_EQ(first, drawn_columns(image, Row(1)).first) << "the start stays";
  EXPECT_LE(last, row.right()) << "nothing past the cell";
  EXPECT_GT(last, row.right() - 30) << "the end is drawn, not cut off after the first characters";
}

TEST_F(CellTest, ControlCharactersAreNotDrawn) {
  // The bell, escape and direction mark vanish, the carriage return counts as a space, and the
  // line feed still parts the two lines. The result must match the clean row below pixel for
  // pixel.
  Add(QStringLiteral("An\u0007na\u001b\u200e Zed\nmo\rbile"));
  Add(QStringLiteral("Anna Zed\nmo bile"));
  contacts::NBrowserCell cell;
  const QImage image = Show(cell);
  EXPECT_EQ(image.copy(Row(0)), image.copy(Row(1)));
}

TEST_F(CellTest, AFacebookFriendWithNumbersShowsTheCallIconAndAShorterName) {
  // Far too wide for the table, so both rows are shortened and the last drawn column shows how
  // much room the cell left for the name.
  const QString name = QString(200, 'W');
  Add(name)->setData(true, contacts::kHasPhoneRole);
  Add(name)->setData(false, contacts::kHasPhoneRole);
  // Twice the size at which the cell draws it, so the samples also show the scaling to 24.
  for (int i = 0; i < 2; ++i) model_.item(i)->setData(solid(Qt::red, 48), Qt::DecorationRole);
  contacts::NBrowserFacebookCell cell;
  const QImage image = Show(cell);
  for (int i = 0; i < 2; ++i) {
    const QRect row = Row(i);
    const bool phone = i == 0;
    // The picture at 24 x 24: its lower left at ceil((40 + 22) / 2) = 31, so rows 7 to 30.
    EXPECT_EQ(image.pixelColor(row.left() + 4, row.top() + 7), QColor(Qt::red)) << i;
    EXPECT_EQ(image.pixelColor(row.left() + 28, row.top() + 7), kBackground) << i << ": 24 wide";
    // The icon 134 right of the text's start (27 + 10), its lower left at ceil((40 + 18) / 2) = 29.
    const QRect icon(row.left() + 37 + 134, row.top() + 9, 20, 20);
    // The tolerance is narrow because the icon has flat areas of its colour, unlike the thin
    // strokes of a text.
    EXPECT_EQ(has_colour(image, icon, QColor(0x28, 0xc9, 0x40), 8), phone) << i;
    const auto [first, last] = drawn_columns(image, QRect(row.left() + 30, row.top(), row.width() - 30, row.height()));
    // With the icon the name ends 30 to 50 pixels before the right edge, and without it 0 to 20,
    // so the two ranges cannot overlap.
    EXPECT_LE(last, row.right() - (phone ? 30 : 0)) << i;
    EXPECT_GE(last, row.right() - (phone ? 50 : 20)) << i;
  }
}

TEST_F(CellTest, ToolTipsShowTheirTextAsWritten) {
  // The text looks like markup, and a tool tip would render it as rich text if it were passed on
  // unescaped.
  Add(QStringLiteral("Anna Zed"))->setData(QStringLiteral("<b>+491</b>\nsip:a&b@example.org"), Qt::ToolTipRole);
  contacts::NBrowserCell cell;
  // Set by hand instead of through Show, which takes the cell away again before the help event
  // could reach it.
  table_.setItemDelegate(&cell);
  table_.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&table_));
  const QPoint at = Row(0).center();
  QHelpEvent help(QEvent::ToolTip, at, table_.viewport()->mapToGlobal(at));
  QApplication::sendEvent(table_.viewport(), &help);
  ASSERT_TRUE(app_test::wait_until([] { return QToolTip::isVisible(); }));
  QTextDocument shown;
  // Reads the tip the way the tool tip does and compares what a person sees, so the test does not
  // depend on how the characters were escaped.
  shown.setHtml(QToolTip::text());
  EXPECT_EQ(shown.toPlainText(), QStringLiteral("<b>+491</b>\nsip:a&b@example.org"));
  // A tip left open would still be visible to a later test.
  QToolTip::hideText();
  table_.setItemDelegate(nullptr);
}

}  // namespace
