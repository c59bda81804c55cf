// The call-slot buttons: a named picture and its pressed form (the name followed by "_x"), blinking on a click
// unless the delegate takes the click. Main thread only.
#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>

namespace app {

class NAnimButton;

// The owner of the buttons (the call lines, the main window). GetImageForLineButton is optional.
class NAnimButtonDelegate {
 public:
  virtual ~NAnimButtonDelegate() = default;
  // True when the owner handled the click; false lets the button blink.
  virtual bool AnimButtonPressed(NAnimButton* button) = 0;
  // The picture name for the button; empty keeps its own.
  virtual QString GetImageForLineButton(NAnimButton*) { return {}; }
};

// The widget reaches kHitMargin pixels above its picture: those pixels take clicks too.
class NAnimButton : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kHitMargin = 7;

  explicit NAnimButton(QWidget* parent = nullptr);

  // Not owned; must outlive the button or be cleared first.
  void SetDelegate(NAnimButtonDelegate* delegate) { iDelegate = delegate; }
  // Once the layout is loaded and the delegate set: the delegate's picture, when it names one.
  void awakeFromNib();

  void SetImage(const QString& name);
  const QPixmap& ShownImage() const { return iPressed ? iAlternateImage : iImage; }
  void Press();
  void Unpress();
  bool IsPressed() const { return iPressed; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void Blink();

  NAnimButtonDelegate* iDelegate = nullptr;
  QString iImageName;
  QPixmap iImage;
  QPixmap iAlternateImage;
  bool iPressed = false;
  bool iDown = false;
};

}  // namespace app
