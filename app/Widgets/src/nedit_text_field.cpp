// The dial-number field's editing rule.
#include "app/Widgets/nedit_text_field.h"

#include <QMouseEvent>

namespace app {

NEditTextField::NEditTextField(QWidget* parent) : QLineEdit(parent) {
  setCursor(Qt::IBeamCursor);
  EndEdit();
}

void NEditTextField::EndEdit() {
  if (hasFocus()) {
    Q_EMIT editingFinished();
    clearFocus();
  }
  // From here on the user can type only after mousePressEvent has opened the field again.
  setReadOnly(true);
  setFocusPolicy(Qt::NoFocus);
}

bool NEditTextField::MayTakeNumber() const {
  if (!lines_) {
    return false;
  }
  DialLine* current = lines_->CurrentLine();
  // The current line takes a number if it can dial and is not yet connected; failing that, slot 0
  // may still do so when GetDialLine yields a line.
  if (current && current->canDial() && current->state() != kLnStateConnected) {
    return true;
  }
  return current && current->slot() == 0 && lines_->GetDialLine();
}

void NEditTextField::mousePressEvent(QMouseEvent* event) {
  if (!MayTakeNumber()) {
    event->accept();
    return;
  }
  // Opened before QLineEdit sees the press, which then places the cursor in an editable field.
  setReadOnly(false);
  setFocusPolicy(Qt::StrongFocus);
  setFocus(Qt::MouseFocusReason);
  QLineEdit::mousePressEvent(event);
}

}  // namespace app
