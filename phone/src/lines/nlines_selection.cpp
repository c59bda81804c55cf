// NLines: the selection of lines by their buttons, conference mode, and the call actions a selection change makes.
#include <algorithm>

#include "phone/line_keys.h"
#include "phone/nlines.h"

namespace phone {

namespace {

// Turns button presses into a set of selected lines and a change of that set into line states and
// call actions. press_tag and TurnConference work out the slots, set_selection puts them into
// selection_, and the signal from there runs selection_changed. That one lets each line press or
// release its button and passes the busy ones to the SIP manager. Outside conference mode a press
// replaces the selection; within it, lines are added.
bool in_call(int state) {
  return state == LnStateConnected || state == LnStateHolded || state == LnStatePending || state == LnStateHolded2;
}

}  // namespace

QList<int> NLines::SelectedLines() const {
  QList<int> chosen;
  for (const QModelIndex& index : selection_.selectedRows()) chosen.append(index.row());
  // The selection model lists rows in no promised slot order, while callers take the first entry
  // as the lowest slot.
  std::sort(chosen.begin(), chosen.end());
  return chosen;
}

bool NLines::is_selected(int slot) const { return selection_.isRowSelected(slot); }

void NLines::set_selection(SlotSet chosen) {
  // Slot 0 stands for no line chosen, so it never shares the selection with another: {0, 3}
  // becomes {3} and an empty set becomes {0}.
  chosen.removeAll(0);
  if (chosen.isEmpty()) chosen.append(0);
  QItemSelection rows;
  for (int slot : chosen) rows.select(model_.index(slot), model_.index(slot));
  if (rows.indexes() == selection_.selection().indexes()) return;
  selection_.select(rows, QItemSelectionModel::ClearAndSelect);
}

void NLines::set_conference(bool on) {
  iConference = on;
  if (iConfButton != nullptr) iConfButton->SetPressed(on);
}

bool NLines::AnimButtonPressed(LineButton& button) { return press_tag(button.tag()); }

bool NLines::press_tag(int tag) {
  if (!logged_in()) return false;
  if (tag == kConferenceButtonTag) {
    // The mode is switched first because TurnConference reads it to choose the lines.
    set_conference(!iConference);
    TurnConference();
    return true;
  }
  if (tag < 0 || tag > 5) return false;
  SlotSet chosen = SelectedLines();
  NLine& pressed = *line(tag);
  if (chosen.contains(tag)) {
    // Pressing a selected line in this state changes nothing, but counts as handled.
    if (pressed.State() == LnStateHolded2) return true;
    chosen.removeAll(tag);
  } else {
    // A line without a call cannot join a conference, so pressing it ends the mode first. The set
    // is then emptied below and only the pressed line remains selected.
    if (iConference && !in_call(pressed.State())) {
      set_conference(false);
      TurnConference();
    }
    if (!iConference) chosen.clear();
    chosen.removeAll(0);
    chosen.append(tag);
  }
  std::sort(chosen.begin(), chosen.end());
  const int first = chosen.isEmpty() ? 0 : chosen.first();
  // Relies on the numeric order of the states: those before Connected get view 1, the others view
  // 2. A ringing line leaves the view as it is.
  if (first > 0 && line(first)->State() != LnStateRinging && services_.window != nullptr)
    services_.window->FastChangeViewIntoKey(line(first)->State() < LnStateConnected ? 1 : 2);
  set_selection(chosen);
  return true;
}

void NLines::TurnConference() {
  SlotSet chosen;
  if (iConference) {
    for (int slot = 1; slot < 6; ++slot) {
      const int state = line(slot)->State();
      const bool waiting = state == LnStateReady || state == LnStateDialing;
      if ((is_selected(slot) && !waiting) || state == LnStateHolded) chosen.append(slot);
    }
  } else {
    for (int slot = 1; slot < 6; ++slot) {
      const int state = line(slot)->State();
      if (state != LnStateConnected && state != LnStatePending && state != LnStateHolded2) continue;
      chosen.append(slot);
      break;
    }
  }
  set_selection(chosen);
}

// A single selected line is the current one. Among several it is the lowest that is Ready, Dialing
// or Pending, and null if there is none, which selection_changed takes as the sign to show the
// conference. A Pending line stands for the call waiting on it, so the ringing line is returned
// instead.
NLine* NLines::CurrentLine() const {
  const QList<int> chosen = SelectedLines();
  NLine* current = nullptr;
  if (chosen.size() == 1) current = line(chosen.first());
  for (int slot : chosen) {
    if (current != nullptr) break;
    const int state = line(slot)->State();
    if (state == LnStateReady || state == LnStateDialing || state == LnStatePending) current = line(slot);
  }
  if (current != nullptr && current->State() == LnStatePending && current->RingingLine() != nullptr)
    return current->RingingLine();
  return current;
}

NLine* NLines::LineToHangUp() const {
  NLine* current = CurrentLine();
  if (current == nullptr || current->Id() != 0) return current;
  NLine* held = nullptr;
  for (int slot = 1; slot < 6; ++slot) {
    const int state = line(slot)->State();
    if (state != LnStateHolded && state != LnStateHolded2) continue;
    // With two held lines the choice would be ambiguous, so the current line is returned instead.
    if (held != nullptr) return current;
    held = line(slot);
  }
  return held != nullptr ? held : current;
}

void NLines::EndEdit() {
  if (services_.window != nullptr) services_.window->EndEditing();
}

void NLines::controlTextDidChange() {
  if (services_.window == nullptr) return;
  const QString text = services_.window->DialFieldText();
  services_.window->SetBackSpaceHidden(text.isEmpty());
  NLine* current = CurrentLine();
  if (current == nullptr || current->Id() == 0) return;
  current->setValue(text, line_key::kDial);
  // Emptying the field takes the line to Ready, and any other text to Dialing.
  current->DialTextDidChange(text.isEmpty());
}

void NLines::selection_changed() {
  EndEdit();
  QList<NLine*> acted_on;
  for (const auto& each : lineArray_) {
    // True comes back only for a busy line whose button changed; idle lines have already changed
    // their state by themselves.
    const bool busy_changed = is_selected(each->Id()) ? each->Select() : each->Unselect();
    if (!busy_changed) continue;
    if (each->State() == LnStateRinging && services_.manager != nullptr) {
      services_.manager->LineButtonPressedForLine(*each);
      services_.manager->AcceptCall(*each);
    } else {
      // Collected and handled after the loop, when every line's button already matches the new
      // selection.
      acted_on.append(each.get());
    }
  }
  for (NLine* each : acted_on) {
    if (services_.manager != nullptr) services_.manager->LineButtonPressedForLine(*each);
  }
  // The conference tab needs at least two selected lines and none of them Ready, Dialing or
  // Pending.
  if (SelectedLines().size() < 2 || CurrentLine() != nullptr)
    set_tab(0);
  else
    SetConferenceTab();
}

}  // namespace phone
