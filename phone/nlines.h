// NLines: the controller of the six call lines (the status line at slot 0 and lines 1 to 5). It keeps the user's
// selection of lines, turns a change of selection into answer, hold and resume, routes every state change of a
// line so that the history is written and waiting calls are shown, finds lines for dialling, ringing and
// transfers, and fills the conference keys.
//
// Main thread only; no operation takes the stack's lock or may be called with it held. The controller owns its
// lines, their item model and the selection model; the services, the history and the buttons are the caller's and
// must outlive it.
#pragma once

#include <QItemSelectionModel>
#include <QObject>
#include <QTimer>
#include <QVariantMap>
#include <array>
#include <memory>

#include "phone/lines_model.h"
#include "phone/nline.h"
#include "phone/nline0.h"
#include "phone/nsip_seams.h"

namespace phone {

class NCalls;

class NLines : public QObject, public CallLines {
  Q_OBJECT

 public:
  static constexpr int kConferenceButtonTag = 6;

  // init and awakeFromNib: the lines, the selection at index 0, conference off, tab 0, the 1 s clear timer; lines
  // 0 and the controller listed with the manager for logging changes. The history may be null.
  NLines(LineServices services, NCalls* calls, QObject* parent = nullptr);
  ~NLines() override;

  // The status line of the running controller (null when none runs).
  static NLine0* CurrentLine0();

  NLine* line(int slot) const { return lineArray_[static_cast<size_t>(slot)].get(); }
  NLine0* line0() const { return line0_; }
  LinesModel& model() { return model_; }
  QItemSelectionModel& selection() { return selection_; }
  // The selected slot numbers, ascending.
  QList<int> SelectedLines() const;
  bool Conference() const { return iConference; }
  // 0 the single-call view, 1 the conference view.
  int Tab() const { return tab_; }
  // The conference view's keys: "name1".."name5", "time1".."time5", "lines", "status1", "status2", "statusImage".
  QVariant conferenceValue(const QString& key) const { return conference_.value(key); }
  bool ConnectionImageShown() const { return connection_image_; }
  void SetConferenceButton(LineButton* button) { iConfButton = button; }

  // Delegate of the line buttons: the button's picture name; tags up to 5 become that line's button.
  QString GetImageForLineButton(LineButton& button);
  bool AnimButtonPressed(LineButton& button);
  bool SelectLine(NLine& line) { return press_tag(line.Id()); }
  void TurnConference();

  void SetLineIsRinging(NLine& ringing);
  void FindRingingLine();
  bool SetState(int state, const ServerPtr& server, NLine& line);

  NLine* CurrentLine() const;
  // The line End acts on: the current line; with no line selected (holding a call by its button unselects it),
  // the one held line, held by either side. Line 0 when several are held, null as CurrentLine.
  NLine* LineToHangUp() const;
  NLine* GetFreeLine();
  NLine* GetDialLine();
  NLine* GetReferLine(const QString& referred_by) const;
  NLine* GetTransferTargetLine() const;
  NLine* GetTransferLine() const;
  int NumberOfCalls() const;
  bool AnyLineIsBusy() const;
  void ClearTimer();
  // Whether ClearTimer ticks: only while a line counts down to clearing its message.
  bool ClearCountdownActive() const { return clear_timer_.isActive(); }
  void EndEdit();
  // The dial field's text changed: the backspace shows for a non-empty text, the current call line takes it.
  void controlTextDidChange();
  void SetCallerName1(const QString& name1, const QString& name2, NLine& line);

  void SetConferenceTab();
  void PropagateTime(const QString& time, const NLine& line);
  void HangUpConference();
  // A button of the conference view, tag 1 to the number of conference lines.
  void Action(int tag);

  // At quit: hangs up every line with a call up or held.
  void Release();

  // CallLines, for the SIP manager.
  CallLine* Line0() override { return line0_; }
  QList<CallLine*> lineArray() override;
  CallLine* LineForServer(const NServer& server) override;
  void RegisteringStartedNotification(const ServerPtr& server, int waiting) override;
  void UpdateCurrentServer() override;
  void ShowNetWait() override;

 public slots:
  void LoggingChangeNotification();

 signals:
  void tabChanged(int tab);
  void conferenceValueChanged(const QString& key);
  void connectionImageChanged(bool shown);

 private:
  using SlotSet = QList<int>;
  bool press_tag(int tag);
  void set_selection(SlotSet chosen);
  bool is_selected(int slot) const;
  bool logged_in() const;
  // observeValueForKeyPath: for the selection.
  void selection_changed();
  void set_tab(int tab);
  void set_conference_value(const QString& key, const QVariant& value);
  void set_conference(bool on);
  void file_ringing_call(int state, NLine& line);

  LineServices services_;
  NCalls* iCalls;
  NLine0* line0_ = nullptr;
  std::array<std::unique_ptr<NLine>, 6> lineArray_;
  LinesModel model_;
  QItemSelectionModel selection_;
  LineButton* iConfButton = nullptr;
  QTimer clear_timer_;
  QVariantMap conference_;
  bool iConference = false;
  bool connection_image_ = false;
  int tab_ = 0;
};

}  // namespace phone
