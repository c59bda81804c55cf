// Stand-ins for what the call lines and the history reach outside the phone core: a SIP manager that records the
// line actions and holds a settable list of logged-in accounts, line buttons, the main window and the address book.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <tuple>
#include <utility>

#include "phone/history_seams.h"
#include "phone/line_seams.h"
#include "phone/nline.h"

namespace phone_test {

// Records what the lines ask of the manager and changes no line itself, so a line's state after a
// press or an accept comes from the code under test alone.
class FakeManager : public phone::LineManager {
 public:
  phone::ServerList LoggedServers() const override { return logged; }
  void RemoveLocalServers() override { ++local_removals; }
  void RegisterForLoggingChangeNotification(QObject* target) override { observers.append(target); }
  bool HangUpLine(phone::NLine& line) override {
    // The id is noted before the result is given, so a refused hang-up is in the list too.
    hung_up.append(line.Id());
    return hang_up_succeeds;
  }
  void LineButtonPressedForLine(phone::NLine& line) override { actions.append({"press", line.Id()}); }
  void AcceptCall(phone::NLine& line) override { actions.append({"accept", line.Id()}); }

  phone::ServerList logged;
  int local_removals = 0;
  // An observer that is destroyed leaves a null entry here, so the length still counts every
  // request made.
  QList<QPointer<QObject>> observers;
  QList<int> hung_up;
  bool hang_up_succeeds = true;
  // Presses and accepts share one list, which keeps their order relative to each other.
  QList<std::pair<QString, int>> actions;
};

class FakeButton : public phone::LineButton {
 public:
  explicit FakeButton(int button_tag) : tag_(button_tag) {}
  int tag() const override { return tag_; }
  bool IsPressed() const override { return pressed; }
  void SetPressed(bool on) override { pressed = on; }
  void SetImageName(const QString& name) override { image = name; }

  bool pressed = false;
  QString image;

 private:
  int tag_;
};

// Counts or lists the requests made of the main window; the text of the dial field is whatever the
// test put in dial_text.
class FakeLinesWindow : public phone::LinesWindow {
 public:
  void IncommingCallNoticication() override { ++notices; }
  void FastChangeViewIntoKey(int view) override { views.append(view); }
  void CancelUserAttentionRequest() override { ++attention_cancels; }
  void EndEditing() override { ++edits_ended; }
  QString DialFieldText() const override { return dial_text; }
  void SetBackSpaceHidden(bool hidden) override { backspace_hidden = hidden; }

  int notices = 0;
  QList<int> views;
  int attention_cancels = 0;
  int edits_ended = 0;
  QString dial_text;
  bool backspace_hidden = false;
};

// Removing a user only notes the name: IsDayliteUser goes on answering true for it until the test
// changes names.
class FakeDaylite : public phone::DayliteNames {
 public:
  bool IsDayliteUser(const QString& name) const override { return names.contains(name); }
  void RemoveDayliteUser(const QString& name) override { removed.append(name); }

  QStringList names;
  QStringList removed;
};

class FakeHistoryWindow : public phone::HistoryWindow {
 public:
  // The argument is a mask, not a bit index: adding 4 and then 1 gives 5, and removing 4 leaves 1.
  // Adding the same bit twice changes nothing.
  void AddDockState(int bit) override { dock |= bit; }
  void RemoveDockState(int bit) override { dock &= ~bit; }
  // Both kinds of call go into one list in the order made, told apart by the first element, "peer"
  // or "number".
  void CallAnyServer(const QString& name, const QString& address) override { calls.append({"peer", name, address}); }
  void CallTheNumber(const QString& number, const QString& address) override {
    calls.append({"number", number, address});
  }

  int dock = 0;
  QList<std::tuple<QString, QString, QString>> calls;
};

class FakeAddressBook : public phone::HistoryAddressBook {
 public:
  // The entry is recorded even when accepts is false, so a test can see what was offered to a book
  // that refused it.
  bool AddUser(const QString& name, const QString& number, const QString& label) override {
    added.append({name, number, label});
    return accepts;
  }
  void EditSelectedEntry() override { ++edits; }

  bool accepts = true;
  QList<std::tuple<QString, QString, QString>> added;
  int edits = 0;
};

}  // namespace phone_test
