// The action plug-ins' items on a person's phone values: their titles and states, and the choice of one.
//
// Main thread only; nothing is kept.
#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

#include "plugin_host.h"
#include "vcard_people.h"

namespace plugin_host {

// The loaded classes that are actions offered on phone values.
std::vector<const tvx_principal_class*> PhoneActions(const std::vector<LoadedClass>& classes);

struct Item {
  const tvx_principal_class* action;
  QString title;
  bool enabled;
};

// The items each action offers on the person's value with this identifier.
std::vector<Item> ItemsFor(const std::vector<const tvx_principal_class*>& actions, const Person& person,
                           const QByteArray& identifier);

// Chooses every enabled item on the value "<UID>:<INDEX>" named by `choice`, also an index the person does not have;
// false when no person has the UID.
bool Perform(const std::vector<const tvx_principal_class*>& actions, const std::vector<Person>& persons,
             const QString& choice);

// One line per person, value and item: "<identifier>\t<value>\t<title>\ton|off".
void PrintItems(const std::vector<const tvx_principal_class*>& actions, const std::vector<Person>& persons);

}  // namespace plugin_host
