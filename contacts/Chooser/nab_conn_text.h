// NABConnText: one number of the number chooser, white on the chooser's background with a pointing-hand cursor;
// entering, leaving and clicking it go to its delegate.
//
// Main thread. The delegate stays the caller's and must outlive the text.
#pragma once

#include <QLabel>

namespace contacts {

class NABConnText;

class NABConnTextDelegate {
 public:
  virtual ~NABConnTextDelegate() = default;
  virtual void NumberClicked(const NABConnText& text) = 0;
  virtual void NumberEntered(const NABConnText& text) = 0;
  virtual void NumberLeft(const NABConnText& text) = 0;
};

class NABConnText : public QLabel {
  Q_OBJECT

 public:
  NABConnText(const QString& number, NABConnTextDelegate& delegate, QWidget* parent);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  NABConnTextDelegate& delegate_;
};

}  // namespace contacts
