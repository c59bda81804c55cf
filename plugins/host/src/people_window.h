// The address-book host's window: the persons of the vCard file with their phone values; a value's context menu
// offers the action plug-ins' items, and a double click or Return chooses the first that is on.
//
// Main thread only; the window owns its widgets, the caller the persons and actions, which outlive it.
#pragma once

#include <QTreeWidget>
#include <vector>

#include "people_items.h"

namespace plugin_host {

class PeopleWindow : public QTreeWidget {
 public:
  PeopleWindow(const std::vector<const tvx_principal_class*>& actions, const std::vector<Person>& persons);

 private:
  void show_items(const QPoint& at);
  void perform_first(QTreeWidgetItem* value);

  const std::vector<const tvx_principal_class*>& actions_;
  const std::vector<Person>& persons_;
};

}  // namespace plugin_host
