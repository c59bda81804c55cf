// The dial entries of the main window controller: the URL handler, the Services entry, the service's life through
// the launch and the exit, and the default handler of sip: and tel:.
#include "nmain_window_dial_entries.h"

#include "app/MainWindow/dial_entry_texts.h"
#include "app/MainWindow/nmain_window.h"
#include "app/MainWindow/plugin_events.h"
#include "app/MainWindow/running_copy.h"
#include "app/MainWindow/tavrinolex_application.h"
#include "app/urlhandler/url_handler.h"
#include "life_cycle.h"
#include "platform/bundle.h"
#include "platform/desktop_entry.h"

namespace app {

// Requests from other programs arrive here and are passed to the window or the application object,
// with texts that hold no dialable number turned away first. A URL goes through the window to
// LifeCycle::getUrl, which extracts the text to dial and puts it on the dial line. LifeCycle also
// creates the service that receives these requests, installs its entries one by one and removes
// the plug-in ones. The handler object must exist before the service, which is constructed with a
// reference to it.
int MainWindowDialEntries::DayLitePluginHandler(const QVariantList& info) {
  return app::DayLitePluginHandler(info, application_);
}

int MainWindowDialEntries::CommandCallback(const QByteArray& number) {
  // The app:: prefix selects the free function; without it the name would find this member, which
  // takes one argument.
  return app::CommandCallback(number, application_);
}

int MainWindowDialEntries::getUrl(const QString& url) {
  if (!HasDialableNumber(url)) return kNoNumber;
  window_.getUrl(url);
  return 0;
}

void MainWindowDialEntries::DialServiceMsg(const QString& text) { window_.DialServiceMsg(text); }

int MainWindowDialEntries::DialHandler(const QString& number, const QVariantMap& arguments) {
  if (!HasDialableNumber(number)) return kNoNumber;
  // Only the presence of the "editable" key counts: a value of false still passes true.
  application_.DialHandler(number, arguments.contains(QStringLiteral("editable")));
  return 0;
}

void MainWindowDialEntries::SendSMSHandler(const QString& number, const QString& text) {
  application_.SendSMSHandler(number, text);
}

void MainWindowDialEntries::Unhide() { window_.Unhide(); }

void LifeCycle::applicationWillFinishLaunching() {
  // A repeated call keeps the existing pair and does not construct a second service on the session
  // bus.
  if (dial_service_ == nullptr) {
    dial_entries_ = std::make_unique<MainWindowDialEntries>(services_.window, services_.application);
    dial_service_ = std::make_unique<DialEntriesService>(services_.launch.session_bus, *dial_entries_);
  }
  dial_service_->Install(DialEntriesService::Entry::Url);
  const QString url = LaunchUrl(services_.launch.arguments);
  // A URL given on the command line takes the same path as one that arrives later.
  if (!url.isEmpty()) getUrl(url);
}

void LifeCycle::getUrl(const QString& url) {
  const QString text = UrlDialText(url);
  if (text.isEmpty()) return;
  // kDialNotCall in place of a name makes CallTheNumber fill the dial line without calling. With
  // false as last argument, the number is queued if no account can take it yet.
  services_.window.CallTheNumber(text, QString::fromLatin1(NMainWindow::kDialNotCall), false);
}

void LifeCycle::DialServiceMsg(const QString& text) {
  // Empty and one-character texts are dropped: "5" is ignored, "55" is dialled.
  if (text.size() > 1) services_.application.CallDial(text, false);
}

void LifeCycle::install_dial_entry(DialEntriesService::Entry entry) {
  if (dial_service_ != nullptr) dial_service_->Install(entry);
}

void LifeCycle::remove_plugin_entries() {
  if (dial_service_ == nullptr) return;
  // Entry::Url is not in this list, so URLs are still accepted after the plug-in entries have
  // gone.
  for (const auto entry : {DialEntriesService::Entry::AddressBook, DialEntriesService::Entry::Dialer,
                           DialEntriesService::Entry::Services, DialEntriesService::Entry::Scripting}) {
    dial_service_->Remove(entry);
  }
}

void LifeCycle::register_url_schemes() {
  // Failures are written to stderr by the handler module; the launch goes on.
  platform::InstallDesktopEntry(ProgramPath());
  platform::InstallPluginHostEntries(services_.launch.application_folder);
  for (const char* scheme : {"sip", "tel"}) urlhandler::urlh_handler_set(platform::kBundleIdentifier, scheme);
}

}  // namespace app
