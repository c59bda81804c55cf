// The advanced page of the preferences window.
#include "app/PhoneWindows/advanced_page.h"

#include <QLabel>
#include <QSlider>

#include "engine/media/settings/setting_keys.h"
#include "setting_controls.h"
#include "ui_AdvancedPage.h"
#include "window_texts.h"

namespace phone {

// Shows and edits the advanced settings through the pending defaults: SettingControls works on the
// page's controls, and load makes it show them all. Two sliders also have a text each, which
// SetAdvVideo rewrites whenever the slider's value changes. RestoreAdvancedDefaults puts a fixed
// set of values into the pending defaults and leaves the stored ones alone.
AdvancedPage::AdvancedPage(platform::PendingDefaults& pending, QWidget* parent)
    : QWidget(parent), pending_(pending), ui_(std::make_unique<Ui::AdvancedPage>()) {
  ui_->setupUi(this);
  controls_ = new SettingControls(*this, pending_);  // the page's
  for (QSlider* slider : {ui_->iAdvVideo104, ui_->iAdvVideo105}) {
    connect(slider, &QSlider::valueChanged, this, [this, slider] { SetAdvVideo(*slider); });
  }
}

AdvancedPage::~AdvancedPage() = default;

void AdvancedPage::load() { controls_->show_all(); }

void AdvancedPage::RestoreAdvancedDefaults() {
  const std::pair<const char*, QVariant> defaults[] = {{setting::kSend101, false},     {setting::kDNSevery, true},
                                                       {setting::kKeepAlive3, true},   {setting::kUseRport, true},
                                                       {setting::kAdvSendPub, true},   {setting::kAdvAutoRefer, true},
                                                       {setting::kAdvVideoBuffer, 12}, {setting::kAdvVideoFPS, 12}};
  for (const auto& [key, value] : defaults) pending_.setValue(QString::fromLatin1(key), value);
  // A slider already at the restored value sends no valueChanged, so both texts are written here
  // in any case.
  SetAdvVideo(*ui_->iAdvVideo104);
  SetAdvVideo(*ui_->iAdvVideo105);
}

void AdvancedPage::SetAdvVideo(const QSlider& slider) {
  // The slider is recognised by its address; one other than iAdvVideo104 writes to the second
  // label.
  const bool buffer = &slider == ui_->iAdvVideo104;
  QLabel& text = buffer ? *ui_->iAdvVideoLabel106 : *ui_->iAdvVideoLabel107;
  text.setText(platform::TextFor(PhoneWindowTexts(), buffer ? "AdvVideoSet1" : "AdvVideoSet2").arg(slider.value()));
}

}  // namespace phone
