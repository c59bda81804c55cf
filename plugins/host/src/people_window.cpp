/*
 * Shows a two-level tree, persons above their phone values, and leads a click on a value back to
 * the plug-ins. A value's row carries the person's position and the value's identifier as item
 * data; a person's row carries neither, which is how both handlers tell them apart. Each handler
 * looks the person up from that data and asks ItemsFor again, so it works with the states of that
 * moment.
 */
#include "people_window.h"

#include <QMenu>

namespace plugin_host {

namespace {

constexpr int kPersonRole = Qt::UserRole;
constexpr int kIdentifierRole = Qt::UserRole + 1;

}  // namespace

PeopleWindow::PeopleWindow(const std::vector<const tvx_principal_class*>& actions, const std::vector<Person>& persons)
    : actions_(actions), persons_(persons) {
  setWindowTitle(QStringLiteral("Address Book"));
  setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Phone")});
  setContextMenuPolicy(Qt::CustomContextMenu);
  for (size_t person_index = 0; person_index < persons.size(); ++person_index) {
    const Person& person = persons[person_index];
    auto* row = new QTreeWidgetItem(this, {person.name});
    for (size_t index = 0; index < person.phones.size(); ++index) {
      auto* value = new QTreeWidgetItem(row, {QString(), QString::fromUtf8(person.phones[index])});
      // This is a position in the caller's list, not a copy of the person, so the list must keep
      // its order and size while the window lives.
      value->setData(0, kPersonRole, static_cast<qulonglong>(person_index));
      value->setData(0, kIdentifierRole, person.identifier_at(index));
    }
  }
  expandAll();
  connect(this, &QTreeWidget::customContextMenuRequested, this, &PeopleWindow::show_items);
  // A double click, or Return on the keyboard.
  connect(this, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* value) { perform_first(value); });
}

void PeopleWindow::show_items(const QPoint& at) {
  QTreeWidgetItem* value = itemAt(at);
  // itemAt gives nullptr on empty space, and a person's row has no identifier; neither opens a
  // menu.
  if (value == nullptr || !value->data(0, kIdentifierRole).isValid()) return;
  const Person& person = persons_[value->data(0, kPersonRole).toULongLong()];
  const QByteArray identifier = value->data(0, kIdentifierRole).toByteArray();
  QMenu menu;
  for (const Item& item : ItemsFor(actions_, person, identifier)) {
    QAction* entry = menu.addAction(item.title);
    entry->setEnabled(item.enabled);
    const tvx_principal_class* action = item.action;
    // The person is captured by reference into the caller's list, the identifier by value, so that
    // its bytes are there when the entry is triggered.
    connect(entry, &QAction::triggered, this,
            [action, &person, identifier] { action->perform_action_for_person(&person, identifier.constData()); });
  }
  // The position is in viewport coordinates, as itemAt takes it, so the viewport maps it to the
  // screen. exec returns after the menu has closed, so the local menu outlives its use.
  menu.exec(viewport()->mapToGlobal(at));
}

void PeopleWindow::perform_first(QTreeWidgetItem* value) {
  if (value == nullptr || !value->data(0, kIdentifierRole).isValid()) return;
  const Person& person = persons_[value->data(0, kPersonRole).toULongLong()];
  const QByteArray identifier = value->data(0, kIdentifierRole).toByteArray();
  for (const Item& item : ItemsFor(actions_, person, identifier)) {
    if (!item.enabled) continue;
    item.action->perform_action_for_person(&person, identifier.constData());
    // One action per activation, unlike Perform, which runs all enabled ones.
    return;
  }
}

}  // namespace plugin_host
