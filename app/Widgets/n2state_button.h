// A toggle of two pictures whose state is kept in the user defaults under its key. Main thread only.
#pragma once

#include "app/Widgets/npicture_button.h"

namespace platform {
class UserDefaults;
}

namespace app {

class N2StateButton : public NPictureButton {
  Q_OBJECT
  Q_PROPERTY(QString pResName READ pResName WRITE setPResName NOTIFY pResNameChanged)

 public:
  // The defaults are not owned and must outlive the button.
  explicit N2StateButton(platform::UserDefaults& defaults, QWidget* parent = nullptr);

  // The pictures of state 0 (shown first) and state 1.
  void SetPictures(const QPixmap& off, const QPixmap& on);

  int state() const { return isChecked() ? 1 : 0; }
  // Toggles when the state differs.
  void setState(int state);

  QString pResName() const { return pResName_; }
  // Stores the key and, when it is not empty, takes the state stored under it (0 when absent).
  void setPResName(const QString& key);

  // Swaps the pictures and stores the state the shown picture stands for.
  void Revert();

 Q_SIGNALS:
  void pResNameChanged();

 protected:
  void nextCheckState() override;

 private:
  platform::UserDefaults& defaults_;
  QPixmap iOffImage;
  QPixmap alternate_;
  QString pResName_;
};

}  // namespace app
