// The controls of a preferences page that carry a "key" property (check boxes, optionally "inverted", and sliders),
// bound to the pending edits: a change of the control becomes a pending edit, and a pending value that changes (read,
// reverted or restored) is shown in the control.
//
// Main thread only. The bindings are the page's (its child); they keep a reference to the pending edits, which must
// outlive them.
#pragma once

#include <QObject>
#include <QWidget>

#include "platform/pending_defaults.h"

namespace phone {

class SettingControls : public QObject {
 public:
  SettingControls(QWidget& page, platform::PendingDefaults& pending);

  // Shows the pending value of every bound control.
  void show_all();

 private:
  void show(const QString& key);

  QWidget& page_;
  platform::PendingDefaults& pending_;
  bool showing_ = false;
};

}  // namespace phone
