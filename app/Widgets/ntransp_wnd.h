// The skinned window: frameless and translucent, painted by its content (an NTranspView), with hover pictures on its
// own close (tag 99) and minimise (tag 98) buttons, moved by dragging its background, and routing typed keys to its
// delegate so that digits can dial. Main thread only.
#pragma once

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QWidget>

class QKeyEvent;

namespace app {

class NPictureButton;

// What the window tells its owner (the main window controller). The operations besides KeyPressed are optional:
// their defaults do nothing.
class NTranspWndDelegate {
 public:
  virtual ~NTranspWndDelegate() = default;
  // A typed character; false keeps a digit out of the dial field while the keypad is shown.
  virtual bool KeyPressed(char16_t c, QKeyEvent* event) = 0;
  // The up (0xF700) or down (0xF701) arrow.
  virtual void FuncKeyPressed(char16_t) {}
  // Whether the address book is the view shown.
  virtual bool InAB() { return false; }
  virtual void PasteOnWindow(QObject*) {}
  virtual void StatusUpClicked() {}
};

inline constexpr char16_t kUpArrowFunctionKey = 0xF700;
inline constexpr char16_t kDownArrowFunctionKey = 0xF701;

class NTranspWnd : public QWidget {
  Q_OBJECT

 public:
  explicit NTranspWnd(QWidget* parent = nullptr);
  ~NTranspWnd() override;

  // The delegate is not owned and must outlive the window or be cleared first.
  void setDelegate(NTranspWndDelegate* delegate) { delegate_ = delegate; }
  NTranspWndDelegate* delegate() const { return delegate_; }

  // Digits, "*" and "#" go to the delegate before the dial field (the keypad is shown).
  void ReportKeyEvents(bool report) { iReportKeyEvents = report; }
  // The normal window level (not kept above the others).
  void SetDefaultLevel();
  // The area whose click tells the delegate StatusUpClicked, in window coordinates.
  void SetStatusRect(const QRect& rect) { iStatusRect = rect; }
  // The paste command: the delegate's PasteOnWindow.
  void paste();

  // Sets up the hover pictures of the buttons again, then shows the window at the front with the keyboard focus.
  void makeKeyAndOrderFront();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  struct HoverButton {
    QPointer<NPictureButton> button;
    QString off, over, on;
  };

  bool keyDown(QKeyEvent* event);
  void SetUpHoverButton(HoverButton& data, int tag, const char* stem);
  void RemoveBtnsData();

  NTranspWndDelegate* delegate_ = nullptr;
  QPoint iInitialLocation;
  QRect iStatusRect;
  HoverButton iCloseBtnData;
  HoverButton iMinBtnData;
  bool iReportKeyEvents = false;
  bool moving_ = false;
};

}  // namespace app
