// View tags: the dynamic property "tag" that the window layouts give their widgets.
#pragma once

class QWidget;

namespace app {

// The first widget under `root` (not `root` itself) whose "tag" property is `tag`; null when none. The widget stays
// owned by its parent.
QWidget* viewWithTag(const QWidget* root, int tag);

// The widget's tag, 0 when it has none.
int Tag(const QWidget* view);

}  // namespace app
