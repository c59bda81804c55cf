// The skinned windows' content view: paints the window's background picture, and the window takes its outline from
// the picture's transparency. Main thread only.
#pragma once

#include <QPixmap>
#include <QWidget>

namespace app {

class NTranspView : public QWidget {
  Q_OBJECT

 public:
  explicit NTranspView(QWidget* parent = nullptr);

  // Keeps the picture, redraws and gives the top-level window the picture's outline (where the view lies in it).
  void SetImage(const QPixmap& image);
  const QPixmap& WindowImage() const { return iWindowImage; }
  // A click on the view closes its window instead of starting a move.
  void SetMouseClickWillClose(bool close) { iClose = close; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void ShapeWindow();

  QPixmap iWindowImage;
  bool iClose = false;
};

// The tab view of the main window; a click on its background reaches the window, which moves.
class NTranspTabView : public QWidget {
  Q_OBJECT

 public:
  using QWidget::QWidget;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
};

// An image view of the skinned windows that knows the skinned view above it.
class NDropImageView : public QWidget {
  Q_OBJECT

 public:
  using QWidget::QWidget;
  NTranspView* iTranspView = nullptr;  // not owned
};

}  // namespace app
