// The desktop notices the whole system posts through the main window: the picture, urgency and click action by
// the notice's name.
#include <QFileInfo>

#include "app/MainWindow/nmain_window.h"
#include "app/MainWindow/window_texts.h"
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

void NMainWindow::SendEventToGrowl(const QString& name, const QString& title, const QString& description) {
  if (name == WindowText("GrowlCallInA")) {
    // The description is the caller's address-book identifier; without an address book the general picture.
    post_notice(picture_path(QStringLiteral("growlincommingcall")), title, WindowText("GrowlCallIn"), true);
    return;
  }
  for (const NoticeKind& kind : kNoticeKinds) {
    if (name != WindowText(kind.name_key)) continue;
    post_notice(picture_path(QString::fromLatin1(kind.picture)), title,
                kind.description_key != nullptr ? WindowText(kind.description_key) : description, false);
    return;
  }
  post_notice(QString(), title, description, false);
}

void NMainWindow::SendEventToGrowlWithImage(const QString& name, const QString& title, const QString& description,
                                            const QString& image) {
  (void)name;
  post_notice(QFileInfo(image).isAbsolute() ? image : QString(), title, description, false);
}

QString NMainWindow::picture_path(const QString& picture) const {
  return launch_.application_folder + QStringLiteral("/Contents/Resources/Pictures/") + picture +
         QStringLiteral(".png");
}

void NMainWindow::post_notice(const QString& image_path, const QString& title, const QString& description,
                              bool critical) {
  platform::DesktopNotifications::Notice notice;
  notice.app_name = WindowText("Tavrinolex");
  notice.title = title;
  // The notices layer escapes it where the server reads markup.
  notice.description = description;
  notice.image_path = image_path;
  notice.critical = critical;
  notice.clickable = critical;
  notices_->Post(notice);
}

void NMainWindow::tell_of_set_aside_settings() {
  const QString aside = defaults_->set_aside_path();
  if (aside.isEmpty()) return;
  post_notice(QString(), WindowText("SettingsSetAsideTitle"), WindowText("SettingsSetAside").arg(aside), true);
}

}  // namespace app
