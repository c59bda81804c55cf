// The bindings of a page's keyed controls to the pending edits.
#include "setting_controls.h"

#include <QCheckBox>
#include <QSlider>
#include <utility>

namespace phone {

namespace {

// Ties a page's keyed check boxes and sliders to the pending edits in both directions. The
// constructor connects each control's signal to setValue, and valueChanged back to show, while
// showing_ keeps a value being shown from returning as an edit. The constructor shows nothing
// itself, so controls keep their initial state until show_all or a valueChanged.
QString key_of(const QWidget& control) { return control.property("key").toString(); }

}  // namespace

SettingControls::SettingControls(QWidget& page, platform::PendingDefaults& pending)
    : QObject(&page), page_(page), pending_(pending) {
  for (QWidget* control : page_.findChildren<QWidget*>()) {
    const QString key = key_of(*control);
    if (key.isEmpty()) continue;
    if (auto* box = qobject_cast<QCheckBox*>(control)) {
      const bool inverted = box->property("inverted").toBool();
      connect(box, &QCheckBox::toggled, this, [this, key, inverted](bool on) {
        // An inverted box stores the opposite of its check mark: checked gives true != true, so
        // false is stored.
        if (!showing_) pending_.setValue(key, on != inverted);
      });
    } else if (auto* slider = qobject_cast<QSlider*>(control)) {
      connect(slider, &QSlider::valueChanged, this, [this, key](int value) {
        if (!showing_) pending_.setValue(key, value);
      });
    }
  }
  connect(&pending_, &platform::PendingDefaults::valueChanged, this, &SettingControls::show);
}

void SettingControls::show_all() {
  for (QWidget* control : page_.findChildren<QWidget*>()) {
    const QString key = key_of(*control);
    if (!key.isEmpty()) show(key);
  }
}

void SettingControls::show(const QString& key) {
  // A slider clamps to its range, so without the flag, showing an out-of-range value would
  // overwrite the pending one. The old flag is restored at the end, so a nested call does not lift
  // the guard early.
  const bool was_showing = std::exchange(showing_, true);
  for (QWidget* control : page_.findChildren<QWidget*>()) {
    if (key_of(*control) != key) continue;
    if (auto* box = qobject_cast<QCheckBox*>(control)) {
      box->setChecked(pending_.boolean(key) != box->property("inverted").toBool());
    } else if (auto* slider = qobject_cast<QSlider*>(control)) {
      slider->setValue(pending_.value(key).toInt());
    }
  }
  showing_ = was_showing;
}

}  // namespace phone
