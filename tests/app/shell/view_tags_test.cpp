// The windows' views against their named tags (main_window_tags.h; phone_windows_tags.h, crash_log_tags.h and
// upgrade_tags.h for the other windows): every "tag" a widget of a view's .ui file carries is named in its header, no
// view gives one tag to two widgets, and every name still has its widget. The checker is shown first on planted
// layouts, so that a pass on the real files means something.
#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>
#include <QXmlStreamReader>
#include <set>
#include <span>

#include "app/CrashReport/crash_log_tags.h"
#include "app/MainWindow/main_window_tags.h"
#include "app/PhoneWindows/phone_windows_tags.h"
#include "app/Upgrade/upgrade_tags.h"

namespace {

// The problems of a layout's tags against the named ones, one line each naming the widget.
QStringList tag_problems(const QString& layout, std::span<const int> named) {
  QStringList problems;
  QXmlStreamReader xml(layout);
  QStringList widgets;
  bool in_tag = false;
  std::set<int> met;
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isStartElement() && xml.name() == QLatin1String("widget"))
      widgets.append(xml.attributes().value(QLatin1String("name")).toString());
    if (xml.isEndElement() && xml.name() == QLatin1String("widget") && !widgets.isEmpty()) widgets.removeLast();
    if (xml.isStartElement() && xml.name() == QLatin1String("property"))
      in_tag = xml.attributes().value(QLatin1String("name")) == QLatin1String("tag");
    if (xml.isEndElement() && xml.name() == QLatin1String("property")) in_tag = false;
    if (!in_tag || !xml.isStartElement() || xml.name() != QLatin1String("number")) continue;
    const int tag = xml.readElementText().toInt();
    const QString widget = widgets.isEmpty() ? QStringLiteral("?") : widgets.last();
    if (std::find(named.begin(), named.end(), tag) == named.end())
      problems.append(QStringLiteral("%1: tag %2 is named nowhere").arg(widget).arg(tag));
    if (!met.insert(tag).second) problems.append(QStringLiteral("%1: tag %2 is used twice").arg(widget).arg(tag));
  }
  if (xml.hasError()) problems.append(QStringLiteral("unreadable: %1").arg(xml.errorString()));
  for (int tag : named)
    if (met.count(tag) == 0) problems.append(QStringLiteral("tag %1 is named but no widget carries it").arg(tag));
  return problems;
}

QString planted(const QString& widgets) {
  return QStringLiteral("<ui version=\"4.0\"><widget class=\"QWidget\" name=\"form\">%1</widget></ui>").arg(widgets);
}

constexpr const char* kTagged = R"(<widget class="QPushButton" name="%1"><property name="tag" stdset="0">)"
                                R"(<number>%2</number></property></widget>)";

QString button(const char* name, int tag) { return QString::fromLatin1(kTagged).arg(QLatin1String(name)).arg(tag); }

TEST(ViewTagsTest, CheckerReportsUnnamedDuplicatedAndStaleTags) {
  constexpr std::array named{7, 8};
  struct Case {
    QString widgets;
    QStringList problems;
  };
  const Case cases[] = {
      {button("a", 7) + button("b", 8), {}},
      {button("a", 7) + button("b", 8) + button("c", 9), {"c: tag 9 is named nowhere"}},
      {button("a", 7) + button("b", 8) + button("c", 7), {"c: tag 7 is used twice"}},
      {button("a", 7), {"tag 8 is named but no widget carries it"}},
      // A number that is not a tag counts for nothing.
      {button("a", 7) + button("b", 8) +
           QLatin1String(
               R"(<widget class="QSlider" name="s"><property name="maximum"><number>9</number></property></widget>)"),
       {}},
  };
  for (const Case& each : cases) {
    const QString layout = planted(each.widgets);
    EXPECT_EQ(tag_problems(layout, named), each.problems) << layout.toStdString();
  }
}

struct View {
  const char* file;
  std::span<const int> named;
};

void expect_only_named_tags(const QString& folder, std::span<const View> views) {
  for (const View& view : views) {
    QFile file(folder + QLatin1Char('/') + QLatin1String(view.file));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << view.file;
    EXPECT_EQ(tag_problems(QString::fromUtf8(file.readAll()), view.named), QStringList()) << view.file;
  }
}

TEST(ViewTagsTest, EveryViewOfTheMainWindowCarriesOnlyItsNamedTags) {
  const View views[] = {
      {"MainWindow.ui", app::MainWindowTag::kAll},
      {"KeyView.ui", app::KeyViewTag::kAll},
      {"CallView.ui", app::CallViewTag::kAll},
  };
  expect_only_named_tags(QStringLiteral(TVX_RESOURCES_DIR), views);
}

// The other windows' layouts, each file one view: a file holding several windows gives no tag twice either.
TEST(ViewTagsTest, EveryOtherWindowCarriesOnlyItsNamedTags) {
  const View views[] = {
      {"app/PhoneWindows/PrefsNew.ui", phone::PrefsNewTag::kAll},
      {"app/PhoneWindows/AccountsPage.ui", phone::AccountsPageTag::kAll},
      {"app/PhoneWindows/AudioPage.ui", phone::AudioPageTag::kAll},
      {"app/PhoneWindows/BlockListsPage.ui", phone::BlockListsPageTag::kAll},
      {"app/PhoneWindows/AdvancedPage.ui", phone::AdvancedPageTag::kAll},
      {"app/PhoneWindows/SpyDetector.ui", phone::SpyDetectorTag::kAll},
      {"app/PhoneWindows/NSCodecList.ui", {}},
      {"app/PhoneWindows/Trace.ui", {}},
      {"resources/CrashLog.ui", app::CrashLogTag::kAll},
      {"resources/Upgrade.ui", upgrade::UpgradeTag::kAll},
  };
  expect_only_named_tags(QStringLiteral(TVX_SOURCE_DIR), views);
}

}  // namespace
