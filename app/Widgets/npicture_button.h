// A button drawn as a picture, with another picture while it is held down: the skinned windows' close and minimise
// buttons and the window kit's buttons. Main thread only.
#pragma once

#include <QAbstractButton>
#include <QPixmap>

namespace app {

class NPictureButton : public QAbstractButton {
  Q_OBJECT
  Q_PROPERTY(QPixmap image READ image WRITE setImage NOTIFY imageChanged)

 public:
  explicit NPictureButton(QWidget* parent = nullptr);

  QPixmap image() const { return image_; }
  // Emits imageChanged when the picture is another one.
  void setImage(const QPixmap& image);
  // The picture while pressed; the normal one when null.
  void setAlternateImage(const QPixmap& image);

  QSize sizeHint() const override;

 Q_SIGNALS:
  void imageChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPixmap image_;
  QPixmap alternate_;
};

}  // namespace app
