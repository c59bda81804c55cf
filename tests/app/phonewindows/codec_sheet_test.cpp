// The codec-order sheet: its rows as a table of moves and copies, its drag formats, drops from outside refused,
// OK and Cancel, the active codec drawn selected, and Qt's model tester on the rows (the drag by the X pointer is in
// the preferences window's tests).
//
// Scenarios: the third of five rows dragged to the top; rows 0 and 2 dropped at 4 land at 2 and 3; an Alt drop
// copies; a URL or rows of another program are refused; Cancel reads nothing back; an active codec of 0 or one not
// in the list selects nothing.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QMimeData>
#include <QTest>
#include <QUrl>

#include "app/PhoneWindows/codec_order_model.h"
#include "app/PhoneWindows/ncodec_list.h"
#include "gui_wait.h"
#include "saved_picture.h"

namespace phone {
namespace {

// Checks the codec rows at two levels: the CodecRows tests drive a bare CodecOrderModel through
// its mime data and drop calls, and the CodecSheet tests drive such a model inside an open
// NSCodecList. Both start from kFive, a flat list with code and name in turn, so codes 1 to 5 sit
// at rows 0 to 4, and names() reads the order back after each change. A drag is made by mimeData
// and handed back to the model that made it, because a payload from elsewhere is refused. The
// sheet tests also compare pixels of a saved picture with the table's palette.
const QVariantList kFive{1, "PCMU", 2, "PCMA", 3, "GSM", 4, "G726-32", 5, "iLBC"};

QStringList names(const CodecOrderModel& model) {
  QStringList names;
  for (int row = 0; row < model.rowCount(); ++row) names << model.rowAt(row).value("name").toString();
  return names;
}

// The two numbers are a start and a length, not a start and an end: 2 and 4 cover rows 2 to 5 and
// so count both 2 and 5. 3 and 2 cover rows 3 and 4 and stop short of 5, and a length of 0 counts
// nothing.
TEST(CodecRows, CountOfIndexesInRange) {
  const QList<int> indexes{0, 2, 5};
  EXPECT_EQ(CountOfIndexesInRange(indexes, 0, 4), 2);
  EXPECT_EQ(CountOfIndexesInRange(indexes, 2, 4), 2);
  EXPECT_EQ(CountOfIndexesInRange(indexes, 3, 2), 0);
  EXPECT_EQ(CountOfIndexesInRange(indexes, 0, 0), 0);
}

TEST(CodecRows, MovesAndCopiesOfItsOwnRows) {
  // The target is a gap counted before any row is taken out. Moving 0 and 2 to 4 removes two rows
  // above the gap, so they land at 4 - 2 = 2 and at 3. A copy removes nothing: 0 and 4 copied to 2
  // land at 2 and 3, and the list grows to seven. A target of -1 counts as the top.
  const struct {
    const char* what;
    QList<int> dragged;
    int target;
    Qt::DropAction action;
    QStringList after;
    QList<int> placed;
  } cases[] = {
      {"third to the top", {2}, 0, Qt::MoveAction, {"GSM", "PCMU", "PCMA", "G726-32", "iLBC"}, {0}},
      {"0 and 2 to 4", {0, 2}, 4, Qt::MoveAction, {"PCMA", "G726-32", "PCMU", "GSM", "iLBC"}, {2, 3}},
      {"to the end", {1}, 5, Qt::MoveAction, {"PCMU", "GSM", "G726-32", "iLBC", "PCMA"}, {4}},
      {"onto itself", {3}, 3, Qt::MoveAction, {"PCMU", "PCMA", "GSM", "G726-32", "iLBC"}, {3}},
      {"negative row", {4}, -1, Qt::MoveAction, {"iLBC", "PCMU", "PCMA", "GSM", "G726-32"}, {0}},
      {"Alt copy", {0, 4}, 2, Qt::CopyAction, {"PCMU", "PCMA", "PCMU", "iLBC", "GSM", "G726-32", "iLBC"}, {2, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CodecOrderModel model;
    // Attached before the rows are set, so the tester watches that change as well as the drop.
    // With Fatal, a signal or index that breaks the model contract aborts the run instead of only
    // being logged.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setCodecOrder(kFive, false);
    QModelIndexList indexes;
    for (int row : c.dragged) indexes << model.index(row);
    // The caller owns the mime data that mimeData returns, hence the unique_ptr; the drop only
    // borrows it.
    std::unique_ptr<QMimeData> drag(model.mimeData(indexes));
    ASSERT_TRUE(drag->hasFormat(CodecOrderModel::kMovedRowsType));
    ASSERT_TRUE(drag->hasFormat(CodecOrderModel::kCopiedRowsType));
    ASSERT_TRUE(model.dropMimeData(drag.get(), c.action, c.target, 0, QModelIndex()));
    EXPECT_EQ(names(model), c.after);
    EXPECT_EQ(model.droppedRows(), c.placed);
  }
}

TEST(CodecRows, TheDragCarriesIndexesRowsAndAOneRowURL) {
  CodecOrderModel model;
  model.setCodecOrder(kFive, false);
  // The indexes are given as 3, 1 on purpose: the payload must list them in row order, so 1 comes
  // first and the first carried row is PCMA.
  std::unique_ptr<QMimeData> two(model.mimeData({model.index(3), model.index(1)}));
  EXPECT_EQ(QCborValue::fromCbor(two->data(CodecOrderModel::kMovedRowsType)).toArray(), (QCborArray{1, 3}));
  const QCborArray rows = QCborValue::fromCbor(two->data(CodecOrderModel::kCopiedRowsType)).toArray();
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows[0].toMap().value(QStringLiteral("name")).toString(), QStringLiteral("PCMA"));
  EXPECT_FALSE(two->hasUrls());

  // The rows of kFive have no url entry, so one that has it is put at the top before the one-row
  // drag is made.
  model.insertRowCopies({QVariantMap{{"url", "https://provider.example.com/rates"}}}, 0);
  std::unique_ptr<QMimeData> one(model.mimeData({model.index(0)}));
  EXPECT_EQ(one->urls(), (QList<QUrl>{QUrl("https://provider.example.com/rates")}));
}

TEST(CodecRows, DropsFromOutsideAreRefused) {
  CodecOrderModel model;
  model.setCodecOrder(kFive, false);
  CodecOrderModel other;
  other.setCodecOrder({7, "G722"}, false);
  // This drag comes from a real model in the same process and has the right formats, so it can be
  // refused only for its origin.
  std::unique_ptr<QMimeData> others_drag(other.mimeData({other.index(0)}));
  QMimeData foreign_rows;
  foreign_rows.setData(CodecOrderModel::kCopiedRowsType,
                       QCborValue(QCborArray{QCborMap{{QStringLiteral("name"), QStringLiteral("EVIL")}}}).toCbor());
  foreign_rows.setData(CodecOrderModel::kMovedRowsType, QCborValue(QCborArray{0}).toCbor());
  QMimeData url;
  url.setUrls({QUrl("https://evil.example.com/")});
  // Asking and dropping are both tried, since a drop may reach dropMimeData without
  // canDropMimeData having been called first.
  for (const QMimeData* drop : {others_drag.get(), &foreign_rows, &url}) {
    for (Qt::DropAction action : {Qt::MoveAction, Qt::CopyAction}) {
      EXPECT_FALSE(model.canDropMimeData(drop, action, 0, 0, QModelIndex()));
      EXPECT_FALSE(model.dropMimeData(drop, action, 0, 0, QModelIndex()));
    }
  }
  EXPECT_EQ(model.codecOrder(), kFive);
}

class CodecSheet : public ::testing::Test {
 protected:
  void SetUp() override {
    owner_.resize(400, 400);
    owner_.show();
    sheet_ = new NSCodecList(&owner_);  // the owner's
    sheet_->setCodecOrder(kFive, false);
    connect_result();
    sheet_->open();
    ASSERT_TRUE(app_test::wait_until([&] { return sheet_->isVisible(); }));
  }
  void connect_result() {
    QObject::connect(sheet_, &QDialog::finished, [this](int code) { result_ = code; });
  }
  QRect row_rect(int row) const { return sheet_->table().visualRect(sheet_->rows().index(row)); }
  QRect row_end(int row) const { return phone_test::row_end(*sheet_, sheet_->table(), sheet_->rows().index(row)); }
  // visualRect answers in viewport coordinates, while the picture is of the whole sheet, so the
  // row's first 40 pixels are mapped to the sheet here.
  QRect row_start(int row) const {
    const QRect rect = row_rect(row);
    return phone_test::area_of(*sheet_, *sheet_->table().viewport(), QRect(rect.left(), rect.top(), 40, rect.height()));
  }
  QColor base() const { return sheet_->table().palette().color(QPalette::Active, QPalette::Base); }
  QWidget owner_;
  NSCodecList* sheet_ = nullptr;
  int result_ = -1;
};

TEST_F(CodecSheet, IsWindowModalAndOKReadsTheOrderBack) {
  EXPECT_EQ(sheet_->windowModality(), Qt::WindowModal);
  // The order stays empty until OK, so a caller can't take an unfinished sheet for a result.
  EXPECT_TRUE(sheet_->getCodecOrder().isEmpty());
  sheet_->rows().moveObjectsInArrangedObjectsFromIndexes({2}, 0);
  sheet_->closeOK();
  EXPECT_EQ(result_, NSCodecList::kOK);
  // Codes travel with their names: row 2 moved to the top gives 3, 1, 2, 4, 5 in the same flat
  // form as kFive.
  EXPECT_EQ(sheet_->getCodecOrder(), (QVariantList{3, "GSM", 1, "PCMU", 2, "PCMA", 4, "G726-32", 5, "iLBC"}));
  const QImage picture = phone_test::saved_picture(*sheet_, QStringLiteral("codec_sheet.png"));
  ASSERT_FALSE(picture.isNull());
  // Each row shows its name at its start over the table's base colour, which fills its end.
  for (int row = 0; row < sheet_->rows().rowCount(); ++row) {
    SCOPED_TRACE(row);
    EXPECT_TRUE(phone_test::only(picture, row_end(row), base()));
    // Fewer base-coloured pixels than the area holds means that something was drawn there; the
    // text itself is not read.
    EXPECT_LT(phone_test::pixels_of(picture, row_start(row), base()), row_start(row).width() * row_start(row).height());
  }
}

TEST_F(CodecSheet, CancelReadsNothingBack) {
  // A row is moved first, so the empty order after Cancel can't be put down to an unchanged list.
  sheet_->rows().moveObjectsInArrangedObjectsFromIndexes({2}, 0);
  sheet_->closeCancel();
  EXPECT_EQ(result_, NSCodecList::kCancel);
  EXPECT_TRUE(sheet_->getCodecOrder().isEmpty());
}

TEST_F(CodecSheet, TheActiveCodecIsSelectedWhenListed) {
  const struct {
    int code;
    QList<int> selected;
  } cases[] = {{3, {2}}, {0, {}}, {7, {}}, {5, {4}}};
  // The cases share one sheet, so their order matters: code 3 selects row 2, and code 0 right
  // after it must clear that selection, not merely add none.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    sheet_->setActiveCocec(c.code);
    QList<int> selected;
    for (const QModelIndex& index : sheet_->table().selectionModel()->selectedIndexes()) selected << index.row();
    EXPECT_EQ(selected, c.selected);
  }
  // The last case left code 5 selected at row 4, so code 3 is set again for the picture.
  sheet_->setActiveCocec(3);
  const QImage picture = phone_test::saved_picture(*sheet_, QStringLiteral("codec_sheet_selected.png"));
  ASSERT_FALSE(picture.isNull());
  // The active codec's row is drawn in the selection colour (of an active or inactive window), the others not.
  EXPECT_TRUE(phone_test::drawn_selected(picture, row_end(2), sheet_->table()));
  for (int row : {0, 1, 3, 4}) EXPECT_TRUE(phone_test::only(picture, row_end(row), base()));
}

TEST_F(CodecSheet, TheTableMovesCopiesWithAltAndRefusesOutsiders) {
  CodecOrderView& table = sheet_->table();
  std::unique_ptr<QMimeData> drag(sheet_->rows().mimeData({sheet_->rows().index(0)}));
  ASSERT_TRUE(table.acceptDrop(drag.get(), Qt::AltModifier, 3));
  EXPECT_EQ(names(sheet_->rows()), (QStringList{"PCMU", "PCMA", "GSM", "PCMU", "G726-32", "iLBC"}));
  // The selection follows the dropped row: the copy at row 3 is selected, not the original still
  // at row 0.
  EXPECT_EQ(table.selectionModel()->selectedIndexes(), (QModelIndexList{sheet_->rows().index(3)}));
  // A new drag is needed because the payload holds row numbers from the time it was made. The copy
  // has pushed iLBC from row 4 to row 5.
  drag.reset(sheet_->rows().mimeData({sheet_->rows().index(5)}));
  ASSERT_TRUE(table.acceptDrop(drag.get(), Qt::NoModifier, 0));
  EXPECT_EQ(names(sheet_->rows()), (QStringList{"iLBC", "PCMU", "PCMA", "GSM", "PCMU", "G726-32"}));
  QMimeData url;
  url.setUrls({QUrl("https://evil.example.com/")});
  EXPECT_FALSE(table.acceptDrop(&url, Qt::AltModifier, 0));
  // Five rows and one copy make six; the move and the refused URL leave the count alone.
  EXPECT_EQ(sheet_->rows().rowCount(), 6);
}

}  // namespace
}  // namespace phone
