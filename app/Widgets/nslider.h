// A slider that tells its delegate when a drag starts. Main thread only.
#pragma once

#include <QSlider>

namespace app {

class NSliderDelegate {
 public:
  virtual ~NSliderDelegate() = default;
  virtual void SliderStarted() {}
};

class NSlider : public QSlider {
  Q_OBJECT

 public:
  using QSlider::QSlider;

  // Not owned; must outlive the slider or be cleared first.
  void SetDelegate(NSliderDelegate* delegate) { iDelegate = delegate; }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (iDelegate) {
      iDelegate->SliderStarted();
    }
    QSlider::mousePressEvent(event);
  }

 private:
  NSliderDelegate* iDelegate = nullptr;
};

}  // namespace app
