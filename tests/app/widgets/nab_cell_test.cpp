// The call-history row as drawn: the colours of its three texts for a plain, a highlighted and a marked row, read
// from the rendered list.
#include "app/Widgets/nab_cell.h"

#include <gtest/gtest.h>

#include <QListView>
#include <QStandardItemModel>
#include <QTest>

namespace {

// Whether any pixel of the area has exactly the colour (the strokes of a large bold text do).
bool has_colour(const QImage& image, const QRect& area, QColor colour) {
  // The right and bottom of a QRect are its last pixels inside, hence the <=. An empty area skips
  // the loops and gives false.
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      if (image.pixelColor(x, y) == colour) {
        return true;
      }
    }
  }
  return false;
}

TEST(NABCell, TextColoursFollowHighlightAndMark) {
  // Besides the expected colours, each row names one that must not appear in the name. For the
  // marked and highlighted row that is yellow, which shows that the mark wins over the highlight
  // for the name, while the other two texts still turn white.
  struct Row {
    const char* name;
    bool selected;
    bool marked;
    QColor name_colour;
    QColor other_colour;
    QColor absent_name_colour;
  };
  const Row rows[] = {
      {"plain", false, false, Qt::blue, Qt::black, Qt::red},
      {"highlighted", true, false, Qt::yellow, Qt::white, Qt::red},
      {"marked", false, true, Qt::red, Qt::black, Qt::blue},
      {"marked and highlighted", true, true, Qt::red, Qt::white, Qt::yellow},
  };
  QStandardItemModel model;
  for (const Row& row : rows) {
    auto* item = new QStandardItem;
    item->setData("WWWW", app::kNameRole);
    item->setData("MMMM", app::kSecondFieldRole);
    item->setData("HHHH", app::kThirdFieldRole);
    item->setData(row.marked, app::kMarkedRole);
    model.appendRow(item);
  }
  QListView view;
  QFont font;
  font.setPixelSize(22);
  font.setBold(true);
  view.setFont(font);
  QPalette palette = view.palette();
  // A grey that is none of the text colours, so a match cannot come from the plain background.
  palette.setColor(QPalette::Base, QColor(0x40, 0x40, 0x40));
  view.setPalette(palette);
  app::NABCell cell;
  view.setItemDelegate(&cell);
  view.setModel(&model);
  // Two of the rows are selected at the same time, which the default single selection would not
  // allow.
  view.setSelectionMode(QAbstractItemView::MultiSelection);
  view.resize(400, 400);
  for (int i = 0; i < 4; ++i) {
    if (rows[i].selected) {
      view.selectionModel()->select(model.index(i, 0), QItemSelectionModel::Select);
    }
  }
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  // The viewport is grabbed, not the whole view, because visualRect gives positions in the
  // viewport and the frame would shift them.
  const QImage image = view.viewport()->grab().toImage();
  for (int i = 0; i < 4; ++i) {
    const QRect row = view.visualRect(model.index(i, 0));
    // The row is cut into quarters. In one 400 wide and 40 high at the top left, the name is
    // searched in x 0 to 199 and y 0 to 19, the second text from y 20 down and the third from x
    // 199 on.
    const QRect name(row.left(), row.top(), row.width() / 2, row.height() / 2);
    const QRect second(row.left(), row.center().y() + 1, row.width() / 2, row.height() / 2 - 1);
    const QRect third(row.center().x(), row.top(), row.width() / 2, row.height() / 2);
    EXPECT_TRUE(has_colour(image, name, rows[i].name_colour)) << rows[i].name;
    EXPECT_FALSE(has_colour(image, name, rows[i].absent_name_colour)) << rows[i].name;
    EXPECT_TRUE(has_colour(image, second, rows[i].other_colour)) << rows[i].name;
    EXPECT_TRUE(has_colour(image, third, rows[i].other_colour)) << rows[i].name;
  }
  // The cell is declared after the view and is destroyed before it, so it is detached first.
  view.setItemDelegate(nullptr);
}

}  // namespace
