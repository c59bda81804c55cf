// tvx-dialer-host: loads the dialer plug-ins of a folder (the application folder's Contents/Frameworks by default),
// lets them register their dialers and dials a number through one: typed into its window, or given by --dial.
//   tvx-dialer-host [--batch] [--bundle-version TEXT] [--dial NUMBER] [FOLDER]
// --batch prints the plug-ins' alerts on stderr; --bundle-version "" gives the plug-ins no host version.
#include <QCommandLineParser>
#include <cstdio>

#include "dial_window.h"
#include "host_application.h"
#include "plugin_host.h"

int main(int argc, char** argv) {
  const std::unique_ptr<QCoreApplication> application = plugin_host::MakeApplication(argc, argv, "tvx-dialer-host");
  QCommandLineParser parser;
  parser.addHelpOption();
  parser.addOption({QStringLiteral("batch"), QStringLiteral("Prints alerts on stderr; no window.")});
  parser.addOption(
      {QStringLiteral("dial"), QStringLiteral("Dials the number through the first dialer."), QStringLiteral("number")});
  parser.addOption({QStringLiteral("bundle-version"), QStringLiteral("The host's version the plug-ins read."),
                    QStringLiteral("text"), QStringLiteral(TVX_HOST_VERSION)});
  parser.addPositionalArgument(QStringLiteral("folder"), QStringLiteral("The folder of the plug-in bundles."));
  parser.process(*application);

  plugin_host::HostSettings settings;
  settings.batch = parser.isSet(QStringLiteral("batch"));
  settings.bundle_version = parser.value(QStringLiteral("bundle-version")).toUtf8();
  const QString folder = parser.positionalArguments().value(
      0, QCoreApplication::applicationDirPath() + QStringLiteral("/Contents/Frameworks"));
  const std::vector<plugin_host::LoadedClass> classes = plugin_host::LoadBundles(folder, plugin_host::Host(settings));
  for (const plugin_host::LoadedClass& loaded : classes)
    if (loaded.value->init != nullptr) loaded.value->init();

  if (parser.isSet(QStringLiteral("dial"))) {
    if (plugin_host::DialThrough(classes, 0, parser.value(QStringLiteral("dial")).toUtf8())) return 0;
    std::fprintf(stderr, "tvx-dialer-host: no dialer registered\n");
    return 1;
  }
  if (settings.batch) {
    for (const plugin_host::RegisteredDialer& dialer : plugin_host::RegisteredDialers())
      std::printf("%s\t%s\t%s\n", dialer.identifier.constData(), dialer.command_class_name.constData(),
                  qPrintable(dialer.display_name));
    return 0;
  }
  plugin_host::DialWindow window(classes);
  window.show();
  return QCoreApplication::exec();
}
