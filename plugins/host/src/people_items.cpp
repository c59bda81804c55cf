/*
 * Narrows the loaded classes to the phone actions, asks each for its title and state on one value,
 * and then performs the enabled ones or prints them. Perform and PrintItems both go through
 * ItemsFor, so a choice and a listing follow the same state rule. Titles and states are asked anew
 * on each call.
 */
#include "people_items.h"

#include <cstdio>

namespace plugin_host {

std::vector<const tvx_principal_class*> PhoneActions(const std::vector<LoadedClass>& classes) {
  std::vector<const tvx_principal_class*> actions;
  for (const LoadedClass& loaded : classes) {
    const tvx_principal_class* action = loaded.value;
    // A dialer leaves these operations NULL. Testing all four here lets ItemsFor and Perform call
    // them without a check.
    if (action->action_property == nullptr || action->title_for_person == nullptr ||
        action->should_enable_action_for_person == nullptr || action->perform_action_for_person == nullptr)
      continue;
    if (qstrcmp(action->action_property(), TVX_PHONE_PROPERTY) == 0) actions.push_back(action);
  }
  return actions;
}

std::vector<Item> ItemsFor(const std::vector<const tvx_principal_class*>& actions, const Person& person,
                           const QByteArray& identifier) {
  std::vector<Item> items;
  for (const tvx_principal_class* action : actions)
    items.push_back({action, QString::fromUtf8(action->title_for_person(&person, identifier.constData())),
                     action->should_enable_action_for_person(&person, identifier.constData()) != 0});
  return items;
}

bool Perform(const std::vector<const tvx_principal_class*>& actions, const std::vector<Person>& persons,
             const QString& choice) {
  const QByteArray identifier = choice.toUtf8();
  // The last colon splits, so a UID may hold colons itself: "urn:uuid:7:2" gives the UID
  // "urn:uuid:7".
  const QByteArray uid = identifier.left(identifier.lastIndexOf(':'));
  for (const Person& person : persons) {
    if (person.uid != uid) continue;
    for (const Item& item : ItemsFor(actions, person, identifier))
      if (item.enabled) item.action->perform_action_for_person(&person, identifier.constData());
    // The first person with the UID takes the choice, and a later one with the same UID is not
    // reached. The answer is true even when no item was enabled.
    return true;
  }
  return false;
}

void PrintItems(const std::vector<const tvx_principal_class*>& actions, const std::vector<Person>& persons) {
  for (const Person& person : persons) {
    for (size_t index = 0; index < person.phones.size(); ++index) {
      const QByteArray identifier = person.identifier_at(index);
      for (const Item& item : ItemsFor(actions, person, identifier))
        std::printf("%s\t%s\t%s\t%s\n", identifier.constData(), person.phones[index].constData(),
                    qPrintable(item.title), item.enabled ? "on" : "off");
    }
  }
  std::fflush(stdout);
}

}  // namespace plugin_host
