// The question window of a new watcher of the user's presence: the question of the first queued NSpyDetector,
// slightly transparent until the pointer is over it, with an Allow (tag 1) and a Block (tag 2) button whose press
// goes to the question's Action.
//
// Main thread only; nothing here takes the stack's lock. The object is the question seam of NSpyDetector and must
// outlive the queue (SetQuestions). It owns the one window it shows; the question stays the queue's.
#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>

#include "phone/presence_seams.h"

namespace Ui {
class SpyDetector;
}

namespace phone {

// One question's window (the layout "SpyDetector"); its buttons answer the question.
class NSpyQuestion : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kRestingAlpha = 0.9;
  static constexpr double kHoverAlpha = 1.0;

  explicit NSpyQuestion(NSpyDetector& question);
  ~NSpyQuestion() override;

  QString message() const;

 protected:
  // The tracking rectangle over the whole window.
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  // awakeFromNib.
  void awakeFromNib();
  void Action(int tag);

  std::unique_ptr<Ui::SpyDetector> ui_;
  NSpyDetector* question_;  // the queue's; valid until Action
  bool tracking_ = true;    // iTag >= 0
};

class NSpyQuestionWindow final : public WatcherQuestions {
 public:
  ~NSpyQuestionWindow() override;
  bool Show(NSpyDetector& question) override;
  void Close(NSpyDetector& question) override;
  // The window on screen; null when none.
  NSpyQuestion* shown() const { return window_; }

 private:
  QPointer<NSpyQuestion> window_;
};

}  // namespace phone
