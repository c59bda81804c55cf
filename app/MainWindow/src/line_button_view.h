// A call line's button on the window's display: the NAnimButton the user clicks, as the call lines see it. The lines
// press it when they select its line and, when its call ends, deselect a line whose button is pressed. Main thread
// only; the lines and the button must outlive it.
#pragma once

#include "app/Widgets/nanim_button.h"
#include "phone/line_seams.h"

namespace phone {
class NLines;
}

namespace app {

class LineButtonView final : public phone::LineButton, public NAnimButtonDelegate {
 public:
  LineButtonView(phone::NLines& lines, NAnimButton& button, int slot);

  // phone::LineButton.
  int tag() const override { return slot_; }
  bool IsPressed() const override;
  void SetPressed(bool pressed) override;
  void SetImageName(const QString& name) override;
  // NAnimButtonDelegate: a click selects or deselects the line.
  bool AnimButtonPressed(NAnimButton* button) override;
  QString GetImageForLineButton(NAnimButton* button) override;

 private:
  phone::NLines& lines_;
  NAnimButton& button_;
  int slot_;
};

}  // namespace app
