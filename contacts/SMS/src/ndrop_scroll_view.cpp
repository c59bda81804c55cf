// The message list's paging towards older rows.
#include "contacts/SMS/ndrop_scroll_view.h"

#include <QScrollBar>

namespace contacts {

// Reaching the top fetches older rows, lays them out at once so that the maximum is current, and
// restores the distance from the bottom: a maximum growing from 500 to 900 sets 400.
void NDropScrollView::verticalScrollbarValueChanged(int value) {
  QScrollBar* bar = verticalScrollBar();
  if (model() == nullptr || value != bar->minimum() || !model()->canFetchMore(rootIndex())) return;
  const int from_bottom = bar->maximum() - value;
  model()->fetchMore(rootIndex());
  doItemsLayout();
  bar->setValue(bar->maximum() - from_bottom);
}

}  // namespace contacts
