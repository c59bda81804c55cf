// The trace window: the SIP trace text of the ring file and every line after it, in a fixed-pitch font, bounded to
// the newest 50000 characters or so, following the end only while the user leaves it there.
//
// Main thread only; nothing here takes the stack's lock. The window owns itself: it exists from Open until the user
// closes it, and the ring file is written on after that.
#pragma once

#include <QWidget>
#include <memory>

#include "phone/ntrace.h"

class QPlainTextEdit;

namespace Ui {
class TraceWindow;
}

namespace phone {

class NTraceWindow : public QWidget, public TraceTextSink {
  Q_OBJECT

 public:
  // Above this many characters the oldest kTrimmed go before the next text is appended.
  static constexpr int kMostCharacters = 50000;
  static constexpr int kTrimmed = 2000;

  // Makes the window on first use, fills it from the ring file (again on every call) and brings it to the front.
  static NTraceWindow* Open();
  // The open window; null while none is.
  static NTraceWindow* Current();

  ~NTraceWindow() override;

  QPlainTextEdit* text_view() const;
  // Whether the view follows new text.
  bool auto_scroll() const { return iAutoScroll; }

  // TraceTextSink: clear empties the view; append is AddAttrString.
  void clear() override;
  void append(const QString& text) override;

 protected:
  // windowWillClose: the controller goes with its window.
  void closeEvent(QCloseEvent* event) override;

 private:
  NTraceWindow();
  // Keeps the view at its end when it stood there before the text was appended.
  void SetScroller(bool was_at_end);

  std::unique_ptr<Ui::TraceWindow> ui_;
  bool iAutoScroll = true;
};

}  // namespace phone
