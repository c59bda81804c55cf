// Showing, scrolling and answering the number chooser.
#include "contacts/Tab/number_chooser.h"

#include <algorithm>

#include "app/Widgets/named_image.h"

namespace contacts {
namespace {

// Puts up a small view of clickable numbers next to a list row, at most kShown at a time, and
// hands the clicked one to the window. Show stores the numbers and opens the view, FillTexts
// rebuilds the labels from first_ on, the arrows shift first_, and Hide drops everything. A null
// view_ means that nothing is shown, so the handlers test it before acting.
constexpr int kTextX = 28;
constexpr int kTextHeight = 17;
constexpr int kLineHeight = 20;
constexpr int kTextWidth = 170;
constexpr int kTextWidthWithArrows = 150;
constexpr int kLeftShift = 3;

}  // namespace

NumberChooser::~NumberChooser() { Hide(); }

QList<NABConnText*> NumberChooser::Texts() const {
  QList<NABConnText*> out;
  for (const auto& text : texts_)
    if (text != nullptr) out.append(text);
  return out;
}

void NumberChooser::Show(const QStringList& numbers, const QRect& row, QWidget& view) {
  Hide();
  numbers_.clear();
  for (const QString& number : numbers)
    if (!number.isEmpty()) numbers_.append(number);
  if (numbers_.isEmpty()) return;
  const int count = static_cast<int>(numbers_.size());
  const QPixmap background = app::NamedImage(QStringLiteral("abconn%1").arg(std::min(count, kShown)));
  // Above the row when the picture fits there, else below it with a pixel between: for a picture
  // 60 high, a row at y 100 gives 40, while one at y 30 and 20 high gives 51.
  const int y = background.height() < row.y() ? row.y() - background.height() : row.y() + row.height() + 1;
  const int x = (view.width() - background.width()) / 2 - kLeftShift;
  view_ = new NABConnView(*this, &view);
  view_->SetImage(background, QPoint(x, y));
  // Must come before FillTexts, which asks the view about its arrows to choose the label width.
  view_->SetArrowsVisible(count > kShown);
  first_ = 0;
  FillTexts();
  view_->show();
  view_->raise();
}

void NumberChooser::FillTexts() {
  for (const auto& text : texts_) delete text.data();
  texts_.clear();
  view_->ResetLabels();
  const int width = view_->ArrowsVisible() ? kTextWidthWithArrows : kTextWidth;
  for (int i = 0; i < kShown && first_ + i < numbers_.size(); ++i) {
    auto* text = new NABConnText(numbers_[first_ + i], *this, view_);
    text->setGeometry(kTextX, 1 + kLineHeight * i, width, kTextHeight);
    text->show();
    texts_.append(text);
  }
  if (view_->ArrowsVisible()) view_->SetArrowUpEnabled(first_ > 0, first_ + kShown < numbers_.size());
}

// Later: a click on one of its numbers hides the chooser from within that number's own handler.
void NumberChooser::Hide() {
  if (view_ != nullptr) {
    view_->hide();
    view_->deleteLater();
    view_ = nullptr;
  }
  texts_.clear();
  numbers_.clear();
}

void NumberChooser::ConnArrowPressed(int arrow) {
  if (view_ == nullptr || numbers_.size() <= kShown) return;
  // These bounds keep first_ from 0 to the number count less kShown, so a full page stays visible;
  // with two numbers more than kShown it stops at 2.
  if (arrow == kArrowUp && first_ > 0) --first_;
  if (arrow == kArrowDown && first_ + kShown < numbers_.size()) ++first_;
  FillTexts();
}

void NumberChooser::NumberClicked(const NABConnText& text) {
  // Copied before Hide, so the call below depends on neither the label nor the list.
  const QString number = text.text();
  if (view_ == nullptr || !numbers_.contains(number)) return;
  Hide();
  window_.CallTheComposedNumber(number);
}

void NumberChooser::NumberEntered(const NABConnText& text) {
  if (view_ != nullptr) view_->SetSelection(text.y());
}

void NumberChooser::NumberLeft(const NABConnText& /*text*/) {
  // Labels start at y 1, so 0 matches none of them.
  if (view_ != nullptr) view_->SetSelection(0);
}

}  // namespace contacts
