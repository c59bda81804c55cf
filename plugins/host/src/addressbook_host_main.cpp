// tvx-addressbook-host: loads the action plug-ins of the user's plug-in folder and shows the persons of a vCard file
// with the plug-ins' items on each phone value; --perform chooses the items on one value.
//   tvx-addressbook-host [--batch] [--perform UID:INDEX] [--plugins FOLDER] FILE.vcf
// --batch prints the plug-ins' alerts on stderr and, instead of the window, the items and their states on stdout
// (after the choice, with --perform).
#include <QCommandLineParser>
#include <QStandardPaths>
#include <cstdio>

#include "host_application.h"
#include "people_items.h"
#include "people_window.h"
#include "plugin_host.h"
#include "vcard_people.h"

int main(int argc, char** argv) {
  const std::unique_ptr<QCoreApplication> application =
      plugin_host::MakeApplication(argc, argv, "tvx-addressbook-host");
  QCommandLineParser parser;
  parser.addHelpOption();
  parser.addOption({QStringLiteral("batch"), QStringLiteral("Prints alerts on stderr and the items on stdout.")});
  parser.addOption({QStringLiteral("perform"), QStringLiteral("Chooses the items on the person's value."),
                    QStringLiteral("UID:INDEX")});
  parser.addOption({QStringLiteral("plugins"), QStringLiteral("The folder of the plug-in bundles."),
                    QStringLiteral("folder"),
                    QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                        QStringLiteral("/com.qelm.Tavrinolex/Address Book Plug-Ins")});
  parser.addPositionalArgument(QStringLiteral("file"), QStringLiteral("The vCard file of the persons."));
  parser.process(*application);
  if (parser.positionalArguments().size() != 1) parser.showHelp(2);

  plugin_host::HostSettings settings;
  settings.batch = parser.isSet(QStringLiteral("batch"));
  settings.bundle_version = TVX_HOST_VERSION;
  const std::vector<plugin_host::LoadedClass> classes =
      plugin_host::LoadBundles(parser.value(QStringLiteral("plugins")), plugin_host::Host(settings));
  const std::vector<const tvx_principal_class*> actions = plugin_host::PhoneActions(classes);
  const std::vector<plugin_host::Person> persons = plugin_host::ReadVCardFile(parser.positionalArguments().first());

  if (parser.isSet(QStringLiteral("perform")) &&
      !plugin_host::Perform(actions, persons, parser.value(QStringLiteral("perform")))) {
    std::fprintf(stderr, "tvx-addressbook-host: no person %s\n", qPrintable(parser.value(QStringLiteral("perform"))));
    return 1;
  }
  if (settings.batch) {
    plugin_host::PrintItems(actions, persons);
    return 0;
  }
  plugin_host::PeopleWindow window(actions, persons);
  window.resize(480, 360);
  window.show();
  return QCoreApplication::exec();
}
