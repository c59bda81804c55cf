// The trace window over a read-only QPlainTextEdit: peer texts go in as plain text, never as markup.
#include "app/PhoneWindows/ntrace_window.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>

#include "ui_Trace.h"

namespace phone {

namespace {

// Shows the trace in one window at a time. Open creates it on demand, registers it with NTrace and
// has the text loaded; append adds text at the end, trims the start of a long document and follows
// the end if the view was there. gWindow and the pointer held by NTrace are set and cleared
// together, on closing or destruction, so that neither refers to a window that is gone.
NTraceWindow* gWindow = nullptr;  // main thread only

QFont trace_font() {
  const QString family =
      QFontDatabase::hasFamily(QStringLiteral("Courier")) ? QStringLiteral("Courier") : QStringLiteral("Helvetica");
  return QFont(family, 12);
}

bool at_end(const QScrollBar& scroller) { return scroller.value() >= scroller.maximum(); }

}  // namespace

NTraceWindow::NTraceWindow() : ui_(std::make_unique<Ui::TraceWindow>()) {
  ui_->setupUi(this);
  setAttribute(Qt::WA_DeleteOnClose);
  ui_->iEdit->setFont(trace_font());
}

NTraceWindow::~NTraceWindow() {
  if (gWindow == this) {
    gWindow = nullptr;
    NTrace::SetOpenWindow(nullptr);
  }
}

NTraceWindow* NTraceWindow::Open() {
  if (gWindow == nullptr) {
    gWindow = new NTraceWindow();  // owns itself: deleted on close
    NTrace::SetOpenWindow(gWindow);
  }
  NTrace::LoadTextInto(*gWindow);
  gWindow->show();
  gWindow->raise();
  gWindow->activateWindow();
  return gWindow;
}

NTraceWindow* NTraceWindow::Current() { return gWindow; }

QPlainTextEdit* NTraceWindow::text_view() const { return ui_->iEdit; }

void NTraceWindow::clear() {
  ui_->iEdit->clear();
  iAutoScroll = true;
}

void NTraceWindow::append(const QString& text) {
  QPlainTextEdit& view = *ui_->iEdit;
  QScrollBar& scroller = *view.verticalScrollBar();
  // Read before the text changes, because an insertion can raise the maximum and make a view at
  // the end look scrolled up.
  const bool was_at_end = at_end(scroller);
  const int kept = scroller.value();
  QTextCursor cursor(view.document());
  // characterCount includes the closing paragraph separator, hence the minus 1. The length is
  // tested before the insertion, so the new text may pass the limit until the next append.
  if (view.document()->characterCount() - 1 > kMostCharacters) {
    cursor.setPosition(0);
    cursor.setPosition(kTrimmed, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
  }
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(text);
  if (!was_at_end) scroller.setValue(kept);
  SetScroller(was_at_end);
}

void NTraceWindow::SetScroller(bool was_at_end) {
  iAutoScroll = was_at_end;
  if (!iAutoScroll) return;
  QScrollBar& scroller = *ui_->iEdit->verticalScrollBar();
  scroller.setValue(scroller.maximum());
}

void NTraceWindow::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  // WA_DeleteOnClose destroys the window later, so clearing here lets Open build a new one in
  // between.
  if (event->isAccepted() && gWindow == this) {
    gWindow = nullptr;
    NTrace::SetOpenWindow(nullptr);
  }
}

}  // namespace phone
