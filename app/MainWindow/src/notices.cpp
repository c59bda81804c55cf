// NoticesAndDock's desktop notices the whole system posts through the main window: the picture, urgency and click
// action by the notice's name.
#include <QFileInfo>
#include <QMenu>
#include <QSystemTrayIcon>

#include "app/MainWindow/window_texts.h"
#include "notices_and_dock.h"
#include "platform/desktop_notifications.h"
#include "platform/user_defaults.h"

namespace app {

namespace {

// The notice names with their own picture (and, for two of them, their own description).
struct NoticeKind {
  const char* name_key;
  const char* picture;
  const char* description_key;  // null: the given description
};

constexpr NoticeKind kNoticeKinds[] = {
    {"GrowlLoggedInA", "growlloggedin", nullptr},        {"GrowlLoggedOutA", "growlloggedout", nullptr},
    {"GrowlLoggedErrA", "growlloggingerr", nullptr},     {"GrowlSmsInA", "growlincommingsms", nullptr},
    {"GrowlCallDndA", "growlrefused", "GrowlCallInDnD"},
};

}  // namespace

NoticesAndDock::NoticesAndDock(Services services)
    : services_(std::move(services)),
      notices_(std::make_unique<platform::DesktopNotifications>(services_.session_bus)) {
  connect(notices_.get(), &platform::DesktopNotifications::Clicked, this, [this] { services_.show_window(); });
}

NoticesAndDock::~NoticesAndDock() = default;

void NoticesAndDock::QueryCapabilities() { notices_->QueryCapabilities(); }

void NoticesAndDock::SendEventToGrowl(const QString& name, const QString& title, const QString& description) {
  if (name == platform::TextFor(WindowTexts(), "GrowlCallInA")) {
    // The description is the caller's address-book identifier; without an address book the general picture.
    post_notice(PicturePath(QStringLiteral("growlincommingcall")), title,
                platform::TextFor(WindowTexts(), "GrowlCallIn"), true);
    return;
  }
  for (const NoticeKind& kind : kNoticeKinds) {
    if (name != platform::TextFor(WindowTexts(), kind.name_key)) continue;
    post_notice(PicturePath(QString::fromLatin1(kind.picture)), title,
                kind.description_key != nullptr ? platform::TextFor(WindowTexts(), kind.description_key) : description,
                false);
    return;
  }
  post_notice(QString(), title, description, false);
}

void NoticesAndDock::SendEventToGrowlWithImage(const QString& name, const QString& title, const QString& description,
                                               const QString& image) {
  (void)name;
  post_notice(QFileInfo(image).isAbsolute() ? image : QString(), title, description, false);
}

QString NoticesAndDock::PicturePath(const QString& picture) const {
  return services_.application_folder + QStringLiteral("/Contents/Resources/Pictures/") + picture +
         QStringLiteral(".png");
}

void NoticesAndDock::post_notice(const QString& image_path, const QString& title, const QString& description,
                                 bool critical) {
  platform::DesktopNotifications::Notice notice;
  notice.app_name = platform::TextFor(WindowTexts(), "Tavrinolex");
  notice.title = title;
  // The notices layer escapes it where the server reads markup.
  notice.description = description;
  notice.image_path = image_path;
  notice.critical = critical;
  notice.clickable = critical;
  notices_->Post(notice);
}

void NoticesAndDock::TellOfSetAsideSettings() {
  const QString aside = services_.defaults.set_aside_path();
  if (aside.isEmpty()) return;
  post_notice(QString(), platform::TextFor(WindowTexts(), "SettingsSetAsideTitle"),
              platform::TextFor(WindowTexts(), "SettingsSetAside").arg(aside), true);
}

}  // namespace app
