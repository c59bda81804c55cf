// The update's steps and windows under Xvfb, against the Python update server on loopback (HTTP; HTTPS with a test
// CA) and a recording file manager on a private bus, with fresh HOME, XDG and settings:
// - the automatic check runs when "ZRUdate" is 518,400 s old, not when it is 518,399 s old nor without an address;
// - a manifest without a length, a 404 or an untrusted certificate ends the check silently, "ZRUdate" unchanged;
// - with nothing newer a check on demand says "NoNewVersion", an automatic one says nothing;
// - manifest names "../x" and "/abs" offer nothing and fetch nothing;
// - the details window shows both versions and the news; Download into the download folder; "later" keeps the file
//   and shows it in the file manager (so does closing the question), or opens its folder when no file manager
//   answers; the news loads no picture or style sheet it names; a plain file in the place of Downloads opens the
//   folder dialog, and the file gets the manifest's name in the folder chosen;
// - a failed image (404, no length, no signature, a redirect from https to http, a signature by another key, the
//   test's signature under an empty "updateKey", which means the built-in key) says "MsgFileCreErr1" and leaves no
//   file, while a user's file of that name stays as it was; so does a download cancelled or its window closed;
// - "install now" with a signature changed after the download leaves the folder byte-equal and shows the file; with
//   a good one it swaps the folder and asks for the relaunch from the application folder.
#include "app/Upgrade/nupgrade_downloader.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSslConfiguration>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>
#include <QUrl>
#include <filesystem>
#include <optional>

#include "gui_wait.h"
#include "peers/temp_dir.h"
#include "platform/user_defaults.h"
#include "update_peers.h"

namespace {

namespace fs = std::filesystem;
using app_test::wait_until;
using upgrade::NUpgrade;
using upgrade::NUpgradeDownloader;

constexpr char kImage[] = "Tavrinolex-9.0.tar.xz";

QMessageBox* alert_named(const char* name) {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(widget); box != nullptr && box->isVisible() && box->objectName() == name)
      return box;
  for (QWidget* widget : QApplication::allWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(widget); box != nullptr && box->isVisible() && box->objectName() == name)
      return box;
  return nullptr;
}

void click(QWidget* window, const char* button) {
  auto* found = window->findChild<QPushButton*>(QLatin1String(button));
  ASSERT_NE(found, nullptr) << button;
  QTest::mouseClick(found, Qt::LeftButton);
}

// Whether the update object is gone (it deletes itself on the loop).
bool update_ended() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return NUpgrade::current() == nullptr;
}

class UpgradeDownloader : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("HOME", home_.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home_.path() / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home_.path() / "data").c_str(), 1);
    fs::create_directories(downloads());
    upgrade_test::make_application_folder(application(), "0.1");
    serve_manifest("9.0:" + std::string(kImage));
    upgrade_test::write_file(served() / "update" / "English.html", "<p>The <b>new</b> things</p>");
    const fs::path staging = home_.path() / "staging";
    upgrade_test::make_application_folder(staging / "Tavrinolex", "9.0");
    upgrade_test::make_package(staging, "Tavrinolex", served() / kImage);
    key_.sign(served() / kImage);
    defaults_.set("updateBase", QString::fromStdString(server_.base()));
    defaults_.set("downloadBase", QString::fromStdString(server_.base()));
    defaults_.set("updateKey", QString::fromStdString(key_.public_pem()));
  }
  void TearDown() override {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (qobject_cast<QMessageBox*>(widget) != nullptr) widget->close();
    if (NUpgrade* update = NUpgrade::current()) delete update;
  }

  fs::path served() const { return served_.path(); }
  fs::path downloads() const { return home_.path() / "Downloads"; }
  fs::path application() const { return install_.path() / "Tavrinolex"; }
  void serve_manifest(const std::string& text) const {
    upgrade_test::write_file(served() / "update" / "currver.mf", text);
  }
  upgrade::UpgradeSetting setting() {
    return {&defaults_, QString::fromStdString(application().string()),
            [this](const QString& path) { restarted_from_ = path; }, session_bus_.value_or(files_.client_bus())};
  }
  NUpgradeDownloader* downloader() const { return static_cast<NUpgradeDownloader*>(NUpgrade::current()); }
  // Runs a check on demand up to the details window.
  void show_details() {
    NUpgradeDownloader::CheckForUpgradeWithProgress(setting());
    ASSERT_NE(downloader(), nullptr);
    ASSERT_TRUE(wait_until([&] { return downloader()->details_window()->isVisible(); }));
  }
  // From the details window to the install question.
  void download() {
    show_details();
    click(downloader()->details_window(), "downloadButton");
    ASSERT_TRUE(wait_until([&] { return downloader()->install_window()->isVisible(); }));
  }
  std::vector<std::string> files_in(const fs::path& folder) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  QString file_url(const fs::path& path) const {
    return QUrl::fromLocalFile(QString::fromStdString(path.string())).toString(QUrl::FullyEncoded);
  }

  peers::TempDir home_{"tvx-updhome-"};
  peers::TempDir served_{"tvx-served-"};
  peers::TempDir install_{"tvx-updapp-"};
  upgrade_test::UpdateServer server_{served_.path()};
  upgrade_test::SigningKey key_;
  upgrade_test::FileManagerStandIn files_;
  platform::UserDefaults defaults_{QString::fromStdString((home_.path() / "settings.json").string())};
  QString restarted_from_;
  std::optional<QDBusConnection> session_bus_;  // the file manager's bus when not the stand-in's
};

TEST_F(UpgradeDownloader, ChecksAutomaticallyOnlyOnceSixDaysHavePassedAndOnlyWithAnUpdateAddress) {
  struct Case {
    std::optional<qint64> age;  // none: never checked
    bool with_base;
    bool checks;
  };
  const Case cases[] = {{518399, true, false}, {518400, true, true}, {std::nullopt, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.age.value_or(-1));
    const int before = server_.requests_for("currver.mf");
    if (c.age) {
      defaults_.set("ZRUdate", QDateTime::currentDateTimeUtc().addSecs(-*c.age));
    } else {
      defaults_.remove("ZRUdate");
    }
    defaults_.set("updateBase", c.with_base ? QString::fromStdString(server_.base()) : QString());
    NUpgradeDownloader::CheckForUpgrade(setting());
    if (c.checks) {
      ASSERT_TRUE(wait_until([&] { return downloader() && downloader()->details_window()->isVisible(); }));
      EXPECT_EQ(server_.requests_for("currver.mf"), before + 1);
      downloader()->Cancel();
      EXPECT_TRUE(wait_until(update_ended));
    } else {
      EXPECT_EQ(NUpgrade::current(), nullptr);
      QTest::qWait(300);
      EXPECT_EQ(server_.requests_for("currver.mf"), before);
      EXPECT_EQ(defaults_.has_stored("ZRUdate"), c.age.has_value());
    }
  }
}

TEST_F(UpgradeDownloader, AFailedManifestEndsTheCheckSilentlyAndKeepsTheDate) {
  peers::TempDir certificates("tvx-updca-");
  const upgrade_test::TestCa untrusted(certificates.path());
  const upgrade_test::UpdateServer https(served(), &untrusted);
  const std::string base = server_.base();
  const std::string bases[] = {base + "nolength/", base + "missing/", https.base()};
  const QDateTime week_ago = QDateTime::currentDateTimeUtc().addDays(-7);
  for (const std::string& update_base : bases) {
    for (const bool on_demand : {false, true}) {
      SCOPED_TRACE(update_base + (on_demand ? " on demand" : " automatic"));
      defaults_.set("updateBase", QString::fromStdString(update_base));
      defaults_.set("ZRUdate", week_ago);
      if (on_demand) {
        NUpgradeDownloader::CheckForUpgradeWithProgress(setting());
      } else {
        NUpgradeDownloader::CheckForUpgrade(setting());
      }
      ASSERT_NE(NUpgrade::current(), nullptr);
      QWidget* check = NUpgrade::current()->check_window();
      EXPECT_EQ(check->isVisible(), on_demand);
      ASSERT_TRUE(wait_until(update_ended));
      EXPECT_EQ(defaults_.object("ZRUdate").toDateTime(), week_ago);
      EXPECT_EQ(alert_named("NoNewVersion"), nullptr);
    }
  }
}

TEST_F(UpgradeDownloader, NothingNewerIsSaidOnlyToACheckOnDemand) {
  serve_manifest("0.1:" + std::string(kImage));
  for (const bool on_demand : {false, true}) {
    SCOPED_TRACE(on_demand);
    defaults_.remove("ZRUdate");
    if (on_demand) {
      NUpgradeDownloader::CheckForUpgradeWithProgress(setting());
    } else {
      NUpgradeDownloader::CheckForUpgrade(setting());
    }
    ASSERT_TRUE(wait_until(update_ended));
    EXPECT_TRUE(defaults_.has_stored("ZRUdate"));
    QMessageBox* said = alert_named("NoNewVersion");
    EXPECT_EQ(said != nullptr, on_demand);
    if (said != nullptr) {
      EXPECT_EQ(said->text(), QStringLiteral("You have the latest version of Tavrinolex."));
      said->close();
    }
  }
}

TEST_F(UpgradeDownloader, ANameThatIsNotPlainOffersNothing) {
  for (const char* name : {"../x", "/abs", ".hidden"}) {
    SCOPED_TRACE(name);
    serve_manifest(std::string("9.0:") + name);
    defaults_.remove("ZRUdate");
    NUpgradeDownloader::CheckForUpgrade(setting());
    ASSERT_TRUE(wait_until(update_ended));
    EXPECT_EQ(server_.requests_for("English.html"), 0);
  }
}

TEST_F(UpgradeDownloader, LaterKeepsTheDownloadedPackageAndShowsIt) {
  show_details();
  QWidget* details = downloader()->details_window();
  EXPECT_EQ(details->windowTitle(), QStringLiteral("Tavrinolex Update"));
  EXPECT_EQ(details->findChild<QLineEdit*>("iNewVer")->text(), QStringLiteral("9.0"));
  EXPECT_EQ(details->findChild<QLineEdit*>("iMyVer")->text(), QStringLiteral("0.1"));
  EXPECT_TRUE(details->findChild<QTextBrowser*>("iNew")->toPlainText().contains(QStringLiteral("The new things")));
  click(details, "downloadButton");
  ASSERT_TRUE(wait_until([&] { return downloader()->install_window()->isVisible(); }));
  EXPECT_FALSE(downloader()->download_window()->isVisible());
  click(downloader()->install_window(), "laterButton");
  ASSERT_TRUE(wait_until([&] { return update_ended() && !files_.shown().isEmpty(); }));
  EXPECT_EQ(files_.shown(), QStringList{file_url(downloads() / kImage)});
  EXPECT_EQ(files_in(downloads()), (std::vector<std::string>{kImage, std::string(kImage) + ".sig"}));
  EXPECT_EQ(upgrade_test::read_file(downloads() / kImage), upgrade_test::read_file(served() / kImage));
  EXPECT_TRUE(restarted_from_.isEmpty());
}

TEST_F(UpgradeDownloader, ClosingTheInstallQuestionIsLater) {
  download();
  downloader()->install_window()->close();
  ASSERT_TRUE(wait_until([&] { return update_ended() && !files_.shown().isEmpty(); }));
  EXPECT_EQ(files_.shown(), QStringList{file_url(downloads() / kImage)});
  EXPECT_EQ(upgrade_test::read_file(downloads() / kImage), upgrade_test::read_file(served() / kImage));
  EXPECT_TRUE(restarted_from_.isEmpty());
}

TEST_F(UpgradeDownloader, WithoutAFileManagerLaterOpensThePackagesFolder) {
  peers::TempDir quiet_folder("tvx-nofm-");
  const platform_test::PrivateBus quiet(quiet_folder.path());
  // The desktop's opener, standing in for whatever file manager it would start.
  const fs::path opened = quiet_folder.path() / "opened";
  const fs::path opener = quiet_folder.path() / "bin" / "xdg-open";
  upgrade_test::write_file(opener, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + opened.string() + "'\n");
  fs::permissions(opener, fs::perms::owner_all);
  const std::string path = getenv("PATH");
  setenv("PATH", (opener.parent_path().string() + ":" + path).c_str(), 1);
  session_bus_ = QDBusConnection::connectToBus(QString::fromStdString(quiet.address()), QStringLiteral("tvx-nofm"));
  download();
  click(downloader()->install_window(), "laterButton");
  EXPECT_TRUE(wait_until([&] { return update_ended() && fs::exists(opened); }));
  EXPECT_EQ(upgrade_test::read_file(opened), file_url(downloads()).toStdString() + "\n");
  EXPECT_TRUE(fs::exists(downloads() / kImage));
  setenv("PATH", path.c_str(), 1);
  session_bus_.reset();
  QDBusConnection::disconnectFromBus(QStringLiteral("tvx-nofm"));
}

TEST_F(UpgradeDownloader, TheNewsLoadsNothingItNames) {
  const fs::path picture = home_.path() / "picture.png";
  QImage image(8, 8, QImage::Format_RGB32);
  image.fill(Qt::red);
  ASSERT_TRUE(image.save(QString::fromStdString(picture.string())));
  fs::copy_file(picture, served() / "picture.png");
  upgrade_test::write_file(home_.path() / "news.css", "p { color: red }");
  const QString style = file_url(home_.path() / "news.css");
  const QString pictures[] = {file_url(picture), QString::fromStdString(picture.string()),
                              QStringLiteral("picture.png"), QString::fromStdString(server_.base() + "picture.png")};
  std::string page = "<html><head><link rel=\"stylesheet\" type=\"text/css\" href=\"" + style.toStdString() +
                     "\"></head><body><p>News</p>";
  for (const QString& name : pictures) page += "<img src=\"" + name.toStdString() + "\">";
  upgrade_test::write_file(served() / "update" / "English.html", page + "</body></html>");
  // A relative name would be looked up in the working folder.
  const fs::path working = fs::current_path();
  fs::current_path(home_.path());
  show_details();
  auto* news = downloader()->details_window()->findChild<QTextBrowser*>("iNew");
  EXPECT_TRUE(news->toPlainText().contains(QStringLiteral("News")));
  // Drawn, so that every image has been asked for.
  news->grab();
  for (const QString& name : pictures) {
    SCOPED_TRACE(name.toStdString());
    const QVariant loaded = news->document()->resource(QTextDocument::ImageResource, QUrl(name));
    EXPECT_NE(loaded.value<QImage>().size(), image.size());
    EXPECT_NE(loaded.toByteArray().toStdString(), upgrade_test::read_file(picture));
  }
  EXPECT_TRUE(news->document()->resource(QTextDocument::StyleSheetResource, QUrl(style)).toString().isEmpty());
  EXPECT_EQ(server_.requests_for("picture.png"), 0);
  fs::current_path(working);
}

TEST_F(UpgradeDownloader, APlainFileForDownloadsOpensTheFolderDialogAndKeepsTheManifestsName) {
  fs::remove_all(downloads());
  upgrade_test::write_file(downloads(), "not a folder");
  const fs::path chosen = home_.path() / "chosen";
  fs::create_directories(chosen);
  show_details();
  click(downloader()->details_window(), "downloadButton");
  ASSERT_TRUE(wait_until([&] { return downloader()->folder_dialog() && downloader()->folder_dialog()->isVisible(); }));
  QFileDialog* dialog = downloader()->folder_dialog();
  EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
  dialog->setDirectory(QString::fromStdString(chosen.string()));
  QPushButton* confirm = nullptr;
  for (QPushButton* button : dialog->findChildren<QPushButton*>())
    if (button->text() == QStringLiteral("Download")) confirm = button;
  ASSERT_NE(confirm, nullptr);
  QTest::mouseClick(confirm, Qt::LeftButton);
  ASSERT_TRUE(wait_until([&] { return downloader()->install_window()->isVisible(); }));
  EXPECT_EQ(downloader()->download_dest().toStdString(), (chosen / kImage).string());
  click(downloader()->install_window(), "laterButton");
  ASSERT_TRUE(wait_until(update_ended));
  EXPECT_EQ(files_in(chosen), (std::vector<std::string>{kImage, std::string(kImage) + ".sig"}));
  EXPECT_EQ(upgrade_test::read_file(downloads()), "not a folder");
}

TEST_F(UpgradeDownloader, AFailedImageIsSaidAndLeavesNoFileButTheUsersOwn) {
  peers::TempDir certificates("tvx-updca-");
  const upgrade_test::TestCa trusted(certificates.path());
  const upgrade_test::UpdateServer https(served(), &trusted);
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  const QSslConfiguration plain = tls;
  tls.addCaCertificates(QString::fromStdString(trusted.ca_certificate.string()));
  QSslConfiguration::setDefaultConfiguration(tls);
  // The image without its signature: the image arrives, its signature does not. The image signed by another key:
  // both arrive, the signature does not check out. And the image as signed by the test, for the built-in key.
  for (const char* folder : {"unsigned", "stranger", "signed"}) {
    fs::create_directories(served() / folder);
    fs::copy_file(served() / kImage, served() / folder / kImage);
  }
  upgrade_test::SigningKey stranger;
  stranger.sign(served() / "stranger" / kImage);
  key_.sign(served() / "signed" / kImage);
  struct Case {
    std::string base;
    bool users_file;  // a file of the user's already has the image's name
    bool empty_key;   // the setting "updateKey" empty, else the test's key
  };
  const Case cases[] = {
      {server_.base() + "missing/", true, false},
      {server_.base() + "nolength/", true, false},
      {server_.base() + "unsigned/", true, false},
      {https.base() + "goto?to=" + server_.base(), true, false},
      {server_.base() + "stranger/", false, false},
      {server_.base() + "stranger/", true, false},
      // An empty setting means the built-in key, which refuses the test's signature.
      {server_.base() + "signed/", true, true},
  };
  const auto application_before = upgrade_test::tree_contents(application());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base + (c.users_file ? " over the user's file" : "") + (c.empty_key ? " with no key set" : ""));
    if (c.users_file) {
      upgrade_test::write_file(downloads() / kImage, "the user's own file");
    } else {
      fs::remove(downloads() / kImage);
    }
    defaults_.set("downloadBase", QString::fromStdString(c.base));
    defaults_.set("updateKey", c.empty_key ? QString() : QString::fromStdString(key_.public_pem()));
    show_details();
    click(downloader()->details_window(), "downloadButton");
    QMessageBox* said = nullptr;
    ASSERT_TRUE(wait_until([&] { return (said = alert_named("MsgFileCreErr1")) != nullptr; }));
    EXPECT_EQ(said->text(), QStringLiteral("The new version of Tavrinolex could not be downloaded."));
    said->close();
    ASSERT_TRUE(wait_until(update_ended));
    EXPECT_EQ(files_in(downloads()), c.users_file ? std::vector<std::string>{kImage} : std::vector<std::string>{});
    if (c.users_file) EXPECT_EQ(upgrade_test::read_file(downloads() / kImage), "the user's own file");
  }
  defaults_.set("updateKey", QString::fromStdString(key_.public_pem()));
  // The redirect from https to plain http was not followed, and nothing was installed.
  EXPECT_EQ(server_.requests_for("GET /" + std::string(kImage)), 0);
  EXPECT_EQ(upgrade_test::tree_contents(application()), application_before);
  // Over https with the CA trusted, the same redirect within https works.
  defaults_.set("downloadBase", QString::fromStdString(https.base() + "goto?to=" + https.base()));
  download();
  click(downloader()->install_window(), "laterButton");
  ASSERT_TRUE(wait_until(update_ended));
  EXPECT_EQ(upgrade_test::read_file(downloads() / kImage), upgrade_test::read_file(served() / kImage));
  QSslConfiguration::setDefaultConfiguration(plain);
}

TEST_F(UpgradeDownloader, CancellingTheDownloadLeavesNoPartButTheUsersFile) {
  upgrade_test::write_file(downloads() / kImage, "the user's own file");
  // The image arrives by half, then stalls.
  defaults_.set("downloadBase", QString::fromStdString(server_.base() + "slow/"));
  for (const bool by_closing : {false, true}) {
    SCOPED_TRACE(by_closing ? "the window closed" : "Cancel");
    show_details();
    click(downloader()->details_window(), "downloadButton");
    QWidget* window = downloader()->download_window();
    const auto* progress = window->findChild<QProgressBar*>(QStringLiteral("iProgress"));
    ASSERT_TRUE(wait_until([&] { return window->isVisible() && progress->value() > 0; }));
    EXPECT_EQ(files_in(downloads()).size(), 2u);
    if (by_closing) {
      window->close();
    } else {
      click(window, "abortButton");
    }
    ASSERT_TRUE(wait_until(update_ended));
    EXPECT_EQ(files_in(downloads()), std::vector<std::string>{kImage});
    EXPECT_EQ(upgrade_test::read_file(downloads() / kImage), "the user's own file");
    EXPECT_EQ(alert_named("MsgFileCreErr1"), nullptr);
  }
  EXPECT_TRUE(files_.shown().isEmpty());
  EXPECT_TRUE(restarted_from_.isEmpty());
}

TEST_F(UpgradeDownloader, InstallNowInstallsOnlyASignedPackageAndThenAsksForTheRelaunch) {
  const auto before = upgrade_test::tree_contents(application());
  // The package arrived with a good signature, then its signature in the folder was replaced.
  download();
  upgrade_test::SigningKey stranger;
  stranger.sign(downloads() / kImage);
  click(downloader()->install_window(), "installNowButton");
  ASSERT_TRUE(wait_until([&] { return update_ended() && !files_.shown().isEmpty(); }));
  EXPECT_EQ(upgrade_test::tree_contents(application()), before);
  EXPECT_EQ(files_.shown(), QStringList{file_url(downloads() / kImage)});
  EXPECT_TRUE(restarted_from_.isEmpty());

  key_.sign(served() / kImage);
  download();
  click(downloader()->install_window(), "installNowButton");
  ASSERT_TRUE(wait_until(update_ended));
  EXPECT_EQ(restarted_from_.toStdString(), application().string());
  EXPECT_EQ(upgrade_test::read_file(application() / "Contents" / "Resources" / "notes.txt"), "version 9.0\n");
  EXPECT_EQ(files_in(install_.path()), std::vector<std::string>{"Tavrinolex"});
}

}  // namespace
