// The tagged push buttons of a preferences page, each calling the page's action with its tag.
//
// Main thread only. The connections live as long as the buttons and the receiver.
#pragma once

#include <QObject>
#include <QPushButton>
#include <QWidget>

#include "app/Widgets/view_tag.h"

namespace phone {

template <typename Action>
void connect_tagged_buttons(QWidget& page, QObject& receiver, Action action) {
  for (QPushButton* button : page.findChildren<QPushButton*>()) {
    if (button->property("tag").isValid())
      QObject::connect(button, &QPushButton::clicked, &receiver, [action, button] { action(app::Tag(button)); });
  }
}

}  // namespace phone
