// The dial-number field: it becomes editable on a click only while a number may be typed on the current slot.
// Main thread only.
#pragma once

#include <QLineEdit>

namespace app {

// The lines as the field sees them; the call lines implement it.
class DialLine {
 public:
  virtual ~DialLine() = default;
  virtual int slot() const = 0;  // 0 is the status line
  virtual bool canDial() const = 0;
  virtual int state() const = 0;
};

inline constexpr int kLnStateConnected = 5;

class DialLines {
 public:
  virtual ~DialLines() = default;
  // The line the user works on; null when none. Owned by the lines.
  virtual DialLine* CurrentLine() = 0;
  // A line to dial on, selected for it; null when none. Owned by the lines.
  virtual DialLine* GetDialLine() = 0;
};

class NEditTextField : public QLineEdit {
  Q_OBJECT

 public:
  explicit NEditTextField(QWidget* parent = nullptr);

  // Not owned; must outlive the field or be cleared first.
  void SetLines(DialLines* lines) { lines_ = lines; }

  // Ends editing and makes the field read-only and unfocused; the window calls it on a click on its background.
  Q_INVOKABLE void EndEdit();

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  bool MayTakeNumber() const;

  DialLines* lines_ = nullptr;
};

}  // namespace app
