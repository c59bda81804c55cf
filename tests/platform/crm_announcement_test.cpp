// The CRM's call announcement: the URL to the desktop's handler of its scheme and the D-Bus call to the CRM on a
// private session bus, against a URL handler and a CRM application standing in.
//
// Scenarios: numbers with "&", "=", "#", spaces and non-ASCII letters arrive whole as the URL's query value and as
// the call's second value; without the CRM on the bus only the URL goes; an empty number announces nothing.
#include "platform/crm_announcement.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QUrlQuery>

#include "bus_applications.h"
#include "peers/temp_dir.h"
#include "private_bus.h"
#include "secret_service.h"
#include "url_catcher.h"

namespace platform {
namespace {

using platform_test::run_events_until;

class CrmAnnouncementTest : public ::testing::Test {
 protected:
  CrmAnnouncementTest() { platform_test::ensure_application(); }
  ~CrmAnnouncementTest() override { QDBusConnection::disconnectFromBus(QStringLiteral("tvx-crm-under-test")); }

  QDBusConnection bus() const { return QDBusConnection::connectToBus(address(), QStringLiteral("tvx-crm-under-test")); }
  QString address() const { return QString::fromStdString(bus_.address()); }

  peers::TempDir folder_{"tvx-crm-"};
  platform_test::PrivateBus bus_{folder_.path()};
  platform_test::UrlCatcher urls_{QStringLiteral("daylite4")};
};

TEST_F(CrmAnnouncementTest, TheNumberArrivesWholeInTheUrlAndTheCall) {
  const char* const numbers[] = {"200", "a&b=c", "+1 555#7", "J\xC3\xBCrgen", "x%41y"};
  platform_test::CrmApplication crm(address());
  CrmAnnouncement announcement(bus());
  for (const char* text : numbers) {
    SCOPED_TRACE(text);
    const QString number = QString::fromUtf8(text);
    const qsizetype urls_before = urls_.urls().size();
    const qsizetype calls_before = crm.calls().size();
    announcement.Announce(number);
    run_events_until([&] { return crm.calls().size() > calls_before; });
    ASSERT_EQ(urls_.urls().size(), urls_before + 1);
    const QUrl url = urls_.urls().last();
    EXPECT_EQ(url.scheme(), QStringLiteral("daylite4"));
    EXPECT_EQ(url.host(), QStringLiteral("fone-connector"));
    EXPECT_EQ(url.path(), QStringLiteral("/incoming"));
    const QUrlQuery query(url);
    EXPECT_EQ(query.queryItems(QUrl::FullyDecoded).size(), 1);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("number"), QUrl::FullyDecoded), number);
    ASSERT_EQ(crm.calls().size(), calls_before + 1);
    EXPECT_EQ(crm.calls().last(), (QStringList{QStringLiteral("applscpt"), number, QString()}));
  }
}

TEST_F(CrmAnnouncementTest, WithoutTheCrmOnlyTheUrlGoesAndAnEmptyNumberAnnouncesNothing) {
  CrmAnnouncement announcement(bus());
  announcement.Announce(QStringLiteral("300"));
  EXPECT_EQ(urls_.urls().size(), 1);
  platform_test::CrmApplication crm(address());
  announcement.Announce(QString());
  QElapsedTimer waited;
  waited.start();
  run_events_until([&] { return waited.elapsed() >= 200; });
  EXPECT_EQ(urls_.urls().size(), 1);
  EXPECT_TRUE(crm.calls().isEmpty());
}

}  // namespace
}  // namespace platform
