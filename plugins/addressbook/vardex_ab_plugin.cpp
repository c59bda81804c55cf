// The address-book plug-in's principal class "VardexABPlugin": an item on every phone number of a person that hands
// the number to the program, which dials it at once.
#include <QByteArray>
#include <QString>

#include "plugins/host/tvx_plugin.h"
#include "plugins/kit/own_bundle.h"
#include "remove_self.h"
#include "send_certified.h"

namespace {

constexpr char kClassName[] = "VardexABPlugin";

const tvx_host* host = nullptr;

const char* action_property() { return TVX_PHONE_PROPERTY; }

const char* title_for_person(const tvx_person* /*person*/, const char* /*identifier*/) {
  static const QByteArray title =
      plugin_kit::LocalizedText(plugin_kit::BundleOf(reinterpret_cast<const void*>(&title_for_person)),
                                QStringLiteral("MenuItem"))
          .toUtf8();
  return title.constData();
}

int should_enable_action_for_person(const tvx_person* person, const char* /*identifier*/) {
  return !addressbook::Removed() && person->phone_count(person) > 0 ? 1 : 0;
}

void perform_action_for_person(const tvx_person* person, const char* identifier) {
  const int index = person->phone_index_for_identifier(person, identifier);
  const char* number = index >= 0 ? person->phone_value_at(person, index) : nullptr;
  // The person no longer has the chosen number.
  if (number == nullptr) return;
  addressbook::SendCertifiedCmdEvent(QByteArray(number), *host);
}

constexpr tvx_principal_class kPrincipalClass{TVX_PLUGIN_INTERFACE_VERSION,
                                              kClassName,
                                              nullptr,
                                              nullptr,
                                              action_property,
                                              title_for_person,
                                              should_enable_action_for_person,
                                              perform_action_for_person};

}  // namespace

extern "C" __attribute__((visibility("default"))) const tvx_principal_class* tvx_plugin_principal_class(
    const tvx_host* the_host) {
  host = the_host;
  return &kPrincipalClass;
}
