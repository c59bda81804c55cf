// The main window's views against their named tags (main_window_tags.h): every "tag" a widget of a view's .ui file
// carries is named in its header, no view gives one tag to two widgets, and every name still has its widget. The
// checker is shown first on planted layouts, so that a pass on the real files means something.
#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>
#include <QXmlStreamReader>
#include <set>
#include <span>

#include "app/MainWindow/main_window_tags.h"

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

TEST(ViewTagsTest, EveryViewOfTheMainWindowCarriesOnlyItsNamedTags) {
  struct View {
    const char* file;
    std::span<const int> named;
  };
  const View views[] = {
      {"MainWindow.ui", app::MainWindowTag::kAll},
      {"KeyView.ui", app::KeyViewTag::kAll},
      {"CallView.ui", app::CallViewTag::kAll},
  };
  for (const View& view : views) {
    QFile file(QStringLiteral(TVX_RESOURCES_DIR "/") + QLatin1String(view.file));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << view.file;
    EXPECT_EQ(tag_problems(QString::fromUtf8(file.readAll()), view.named), QStringList()) << view.file;
  }
}

}  // namespace
