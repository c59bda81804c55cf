/*
 * Passes presses and images from the call lines to one button, and the button's clicks and image
 * requests back to the lines, naming itself as the source.
 */
#include "line_button_view.h"

#include "phone/nlines.h"

namespace app {

LineButtonView::LineButtonView(phone::NLines& lines, NAnimButton& button, int slot)
    : lines_(lines), button_(button), slot_(slot) {
  button_.setProperty("tag", slot);
  // Set before awakeFromNib(), so that anything the button asks while waking reaches the lines.
  button_.SetDelegate(this);
  button_.awakeFromNib();
}

bool LineButtonView::IsPressed() const { return button_.IsPressed(); }

void LineButtonView::SetPressed(bool pressed) {
  if (pressed) {
    button_.Press();
  } else {
    button_.Unpress();
  }
}

void LineButtonView::SetImageName(const QString& name) { button_.SetImage(name); }

bool LineButtonView::AnimButtonPressed(NAnimButton* /*button*/) { return lines_.AnimButtonPressed(*this); }

QString LineButtonView::GetImageForLineButton(NAnimButton* /*button*/) { return lines_.GetImageForLineButton(*this); }

}  // namespace app
