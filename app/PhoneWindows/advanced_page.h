// The advanced page of the preferences window (AdvancedPage.ui): the protocol switches and the video sliders with
// the texts that show their values, all bound to the pending edits, so that apply and reset are those of the pending
// edits. The frame's Restore Defaults button, shown with this page only, puts the defaults back into them.
//
// Main thread only. The page is the window's child; it keeps a reference to the pending edits, which must outlive
// it.
#pragma once

#include <QWidget>
#include <memory>

#include "platform/pending_defaults.h"

class QSlider;

namespace Ui {
class AdvancedPage;
}

namespace phone {

class SettingControls;

class AdvancedPage : public QWidget {
  Q_OBJECT

 public:
  AdvancedPage(platform::PendingDefaults& pending, QWidget* parent);
  ~AdvancedPage() override;

  // Shows the pending values.
  void load();
  // The advanced defaults as pending edits, stored by OK.
  void RestoreAdvancedDefaults();

  Ui::AdvancedPage& layout() const { return *ui_; }

 private:
  // Shows the slider's value in its text.
  void SetAdvVideo(const QSlider& slider);

  platform::PendingDefaults& pending_;
  std::unique_ptr<Ui::AdvancedPage> ui_;
  SettingControls* controls_;
};

}  // namespace phone
