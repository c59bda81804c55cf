// Notices over python3-dbusmock's notification daemon on a private bus.
//
// Scenarios: each notice's picture (file path or pixels), urgency and click action reach the server as hints and
// actions; a peer's "<b>&x" arrives escaped when the server reads body markup and as it is when not; only the default
// action of a clickable notice posted here emits Clicked; without a server a single line is logged.
#include "platform/desktop_notifications.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QElapsedTimer>
#include <functional>
#include <string_view>

#include "notifications_mock.h"
#include "private_bus.h"
#include "secret_service.h"

namespace platform {
namespace {

using Notice = DesktopNotifications::Notice;

// Space-separated, as the mock server takes it. The "body-markup" entry is what makes descriptions
// arrive escaped.
constexpr char kAllCapabilities[] = "body body-markup icon-static actions";

using platform_test::run_events_until;

// Each poll replaces the list with the server's current one, and the last list read is returned.
// More than `count` notices also end the wait, so callers compare the exact size before they
// index.
std::vector<platform_test::PostedNotice> wait_for_notices(const platform_test::NotificationsMock& server,
                                                          size_t count) {
  std::vector<platform_test::PostedNotice> notices;
  run_events_until([&] { return (notices = server.notices()).size() >= count; });
  return notices;
}

// Width and height differ so that swapping them would show, and RGB32 has no alpha channel, so the
// picture must be converted before it matches the layout expected of the hint.
QImage red_square() {
  QImage image(3, 2, QImage::Format_RGB32);
  image.fill(Qt::red);
  return image;
}

// (width, height, rowstride, has alpha, bits per sample, channels) of an "image-data" hint, and its byte count.
struct ImageData {
  // The members are grouped by type, not in wire order: on the bus the alpha flag comes fourth,
  // between rowstride and bits.
  int width = 0, height = 0, rowstride = 0, bits = 0, channels = 0;
  bool alpha = false;
  qsizetype bytes = 0;
};

// Reading a D-Bus structure consumes it in order, so the extraction below has to follow the
// signature: three ints, a bool, two ints, then the byte array. Only the size of the pixels is
// kept, as the colours are not compared.
ImageData image_data_of(const QVariant& hint) {
  ImageData data;
  const QDBusArgument argument = hint.value<QDBusArgument>();
  EXPECT_EQ(argument.currentSignature(), QStringLiteral("(iiibiiay)"));
  QByteArray pixels;
  argument.beginStructure();
  argument >> data.width >> data.height >> data.rowstride >> data.alpha >> data.bits >> data.channels >> pixels;
  argument.endStructure();
  data.bytes = pixels.size();
  return data;
}

TEST(DesktopNotifications, EachNoticeCarriesItsPictureUrgencyAndAction) {
  platform_test::ensure_application();
  platform_test::NotificationsMock server(kAllCapabilities);
  DesktopNotifications notifications(server.bus());
  notifications.QueryCapabilities();

  struct Case {
    Notice notice;
    std::string_view image_hint;  // "image-path", "image-data" or empty
    bool urgent;
    bool action;
  };
  // The cases cover a path alone, pixels alone, both and neither. With both, the path wins and no
  // pixels are sent. The urgent and clickable flags vary independently of each other across the
  // cases.
  const Case cases[] = {
      {{.app_name = "Tavrinolex",
        .title = "Logged in",
        .description = "alice@example.org",
        .image_path = "/pictures/login.png"},
       "image-path",
       false,
       false},
      {{.app_name = "Tavrinolex",
        .title = "Incoming call",
        .description = "Bob",
        .image = red_square(),
        .critical = true,
        .clickable = true},
       "image-data",
       true,
       true},
      {{.app_name = "Tavrinolex",
        .title = "Both pictures",
        .description = "",
        .image_path = "/pictures/sms.png",
        .image = red_square(),
        .clickable = true},
       "image-path",
       false,
       true},
      {{.app_name = "Tavrinolex", .title = "No picture", .description = "text", .critical = true}, "", true, false},
  };
  // All four are posted before anything is read back. The loop below pairs notice i with case i,
  // so it also relies on them arriving in posting order.
  for (const Case& one : cases) notifications.Post(one.notice);
  const auto notices = wait_for_notices(server, std::size(cases));
  ASSERT_EQ(notices.size(), std::size(cases));

  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& expected = cases[i];
    const platform_test::PostedNotice& got = notices[i];
    SCOPED_TRACE(expected.notice.title.toStdString());
    EXPECT_EQ(got.app_name, expected.notice.app_name);
    EXPECT_EQ(got.summary, expected.notice.title);
    // The server reads markup here, but none of these descriptions holds a character that needs
    // escaping, so they compare unchanged.
    EXPECT_EQ(got.body, expected.notice.description);
    // Actions travel as a flat list of key and label pairs, so one action gives two strings: the
    // key "default" and an empty label.
    EXPECT_EQ(got.actions, expected.action ? QStringList({"default", ""}) : QStringList());
    EXPECT_EQ(got.hints.contains("urgency"), expected.urgent);
    // Urgency is a single byte in the notification specification, where 2 means critical. Other
    // notices leave the hint out instead of sending the normal level.
    if (expected.urgent) EXPECT_EQ(got.hints.value("urgency").value<uchar>(), 2);
    EXPECT_EQ(got.hints.contains("image-path"), expected.image_hint == "image-path");
    EXPECT_EQ(got.hints.contains("image-data"), expected.image_hint == "image-data");
    if (got.hints.contains("image-path"))
      EXPECT_EQ(got.hints.value("image-path").toString(), expected.notice.image_path);
    if (got.hints.contains("image-data")) {
      const ImageData data = image_data_of(got.hints.value("image-data"));
      EXPECT_EQ(data.width, 3);
      EXPECT_EQ(data.height, 2);
      EXPECT_TRUE(data.alpha);
      EXPECT_EQ(data.bits, 8);
      EXPECT_EQ(data.channels, 4);
      // Two rows of rowstride bytes each. A row needs at least 3 pixels * 4 channels = 12 bytes
      // and may be padded beyond that, hence the lower bound on the next line.
      EXPECT_EQ(data.bytes, qsizetype{data.rowstride} * 2);
      EXPECT_GE(data.rowstride, 3 * 4);
    }
  }
}

TEST(DesktopNotifications, PeerTextIsEscapedOnlyWhereTheServerReadsMarkup) {
  platform_test::ensure_application();
  struct Case {
    const char* capabilities;
    bool markup;
    const char* body;
  };
  // The same body goes to both servers. With markup, each special character is escaped exactly
  // once: the & of "&lt;" must not be escaped again.
  const Case cases[] = {
      {kAllCapabilities, true, "&lt;b&gt;&amp;x"},
      {"body icon-static", false, "<b>&x"},
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(one.capabilities);
    // Server and client are both new for each case, so capabilities learned from the first server
    // cannot carry over to the second.
    platform_test::NotificationsMock server(one.capabilities);
    DesktopNotifications notifications(server.bus());
    notifications.QueryCapabilities();
    EXPECT_EQ(notifications.TakesMarkup(), one.markup);
    notifications.Post({.app_name = "Tavrinolex", .title = "Message", .description = "<b>&x"});
    const auto notices = wait_for_notices(server, 1);
    ASSERT_EQ(notices.size(), 1U);
    EXPECT_EQ(notices[0].body, QString::fromUtf8(one.body));
  }
}

TEST(DesktopNotifications, OnlyTheDefaultActionOfAClickableNoticeClicks) {
  platform_test::ensure_application();
  platform_test::NotificationsMock server(kAllCapabilities);
  DesktopNotifications notifications(server.bus());
  notifications.QueryCapabilities();
  int clicks = 0;
  QObject::connect(&notifications, &DesktopNotifications::Clicked, [&] { ++clicks; });

  // The actions below name these notices by number, which relies on a new server counting its ids
  // from 1.
  notifications.Post({.title = "Call from Bob", .clickable = true});  // id 1
  notifications.Post({.title = "Logged in"});                         // id 2
  ASSERT_EQ(wait_for_notices(server, 2).size(), 2U);
  // The ids come back in the replies; give them time to arrive.
  QCoreApplication::processEvents(QEventLoop::AllEvents, 200);

  // The first three must not click, each for its own reason: notice 2 is not clickable, "other" is
  // not the default action, and id 7 was not posted here. Only the last one meets all the
  // conditions.
  server.invoke_action(2, "default");
  server.invoke_action(1, "other");
  server.invoke_action(7, "default");
  server.invoke_action(1, "default");
  run_events_until([&] { return clicks > 0; });
  // The wait above ends at the first click, whichever action caused it. Handling further events
  // lets a surplus click be counted before the comparison with 1.
  QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
  EXPECT_EQ(clicks, 1);
}

// Global because a Qt message handler is a plain function pointer and cannot capture a local
// counter.
int logged_lines = 0;

// Counts messages of every type and source, so an unrelated warning while it is installed would
// also fail the test.
void count_line(QtMsgType /*type*/, const QMessageLogContext& /*context*/, const QString& /*message*/) {
  ++logged_lines;
}

TEST(DesktopNotifications, WithoutAServerOneLineIsLogged) {
  platform_test::ensure_application();
  peers::TempDir folder("tvx-no-notices-");
  // A working bus on which no notification server runs: connecting succeeds, and it is the calls
  // to the server that find nobody.
  platform_test::PrivateBus empty(folder.path());
  QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(empty.address()), "tvx-no-notices");
  {
    // The inner scope destroys the notifications before their named connection is closed at the
    // end of the test.
    DesktopNotifications notifications(bus);
    logged_lines = 0;
    const QtMessageHandler previous = qInstallMessageHandler(count_line);
    notifications.QueryCapabilities();
    // Together with the capability query this makes four requests with nobody to answer them, yet
    // one line in total is expected.
    for (int i = 0; i < 3; ++i) notifications.Post({.title = "Nobody listens", .clickable = true});
    QElapsedTimer pause;
    // The full half second is always spent, because a second line that never comes gives no event
    // to wait for.
    pause.start();
    while (pause.elapsed() < 500) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Restored before the check and before the notifications are destroyed, so output from either
    // goes to the usual handler and is not counted.
    qInstallMessageHandler(previous);
    EXPECT_EQ(logged_lines, 1);
  }
  QDBusConnection::disconnectFromBus("tvx-no-notices");
}

}  // namespace
}  // namespace platform
