// Finding tagged widgets, as the windows find their buttons and fields.
#include "app/Widgets/view_tag.h"

#include <QVariant>
#include <QWidget>

namespace app {

int Tag(const QWidget* view) { return view->property("tag").toInt(); }

QWidget* viewWithTag(const QWidget* root, int tag) {
  const auto children = root->findChildren<QWidget*>();
  for (QWidget* child : children) {
    if (Tag(child) == tag) {
      return child;
    }
  }
  return nullptr;
}

}  // namespace app
