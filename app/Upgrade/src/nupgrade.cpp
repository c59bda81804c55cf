// NUpgrade: the windows with the application name in their texts, the manifest, the news and the versions.
#include "app/Upgrade/nupgrade.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QScreen>
#include <QTextBrowser>

#include "app/Support/app_help.h"
#include "app/Support/bundle_info.h"
#include "app/Upgrade/upgrade_manifest.h"
#include "app/Upgrade/upgrade_tags.h"
#include "app/Widgets/view_tag.h"
#include "engine/media/settings/setting_keys.h"
#include "news_browser.h"
#include "platform/user_defaults.h"
#include "ui_Upgrade.h"
#include "upgrade_texts.h"

namespace upgrade {
namespace {

// The constructor sets this and the destructor clears it; it owns nothing.
NUpgrade* gUpgrade = nullptr;

// The news is a small page; more than this is not read.
constexpr qint64 kMaxNewsBytes = qint64{1024} * 1024;

// A text of the layout used as a format with the application name.
void UpdateTitleForView(QWidget* view, int tag, const QString& name) {
  // The cast gives null both for a missing view and for one that is not a label, so either is
  // skipped.
  auto* label = qobject_cast<QLabel*>(app::viewWithTag(view, tag));
  if (label != nullptr && !label->text().isEmpty()) label->setText(label->text().arg(name));
}

}  // namespace

// The order matters: the name and the window pointers must be set before awakeFromNib() uses them,
// and the object becomes current() once its windows are ready.
NUpgrade::NUpgrade(UpgradeSetting setting)
    : setting_(std::move(setting)), ui_(std::make_unique<Ui::Upgrade>()), layout_(std::make_unique<QWidget>()) {
  const auto info = app::ReadBundleInfo(setting_.application_folder);
  iAppName = info && !info->name.isEmpty() ? info->name : QStringLiteral("Tavrinolex");
  ui_->setupUi(layout_.get());
  iWindow = ui_->iWindow;
  iDownWindow = ui_->iDownWindow;
  iCheckWindow = ui_->iCheckWindow;
  iInstallWindow = ui_->iInstallWindow;
  iFinalWindow = ui_->iFinalWindow;
  iView = ui_->iView;
  iMyVer = ui_->iMyVer;
  iNew = ui_->iNew;
  iNewVer = ui_->iNewVer;
  iProgress = ui_->iProgress;
  iFinalProgress = ui_->iFinalProgress;
  iCheckProgress = ui_->iCheckProgress;
  awakeFromNib();
  gUpgrade = this;
}

NUpgrade::~NUpgrade() {
  // A later update object may have taken the pointer over, and the end of this one must not clear
  // it.
  if (gUpgrade == this) gUpgrade = nullptr;
}

NUpgrade* NUpgrade::current() { return gUpgrade; }

void NUpgrade::awakeFromNib() {
  // Each window of the layout is a top-level window of its own; the hidden layout widget keeps owning them.
  for (QWidget* window : {iWindow, iDownWindow, iCheckWindow, iInstallWindow, iFinalWindow, iView}) {
    // Setting the window flags turns a child widget into a window of its own while its parent
    // stays the same.
    window->setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint);
    window->setWindowTitle(window->windowTitle().arg(iAppName));
    window->hide();
  }
  for (const int tag : {UpgradeTag::kDetailsHeadline, UpgradeTag::kMyVersion, UpgradeTag::kNewVersion})
    UpdateTitleForView(iWindow, tag, iAppName);
  UpdateTitleForView(iView, UpgradeTag::kViewText, iAppName);
  UpdateTitleForView(iDownWindow, UpgradeTag::kDownloadText, iAppName);
  UpdateTitleForView(iCheckWindow, UpgradeTag::kCheckText, iAppName);
  UpdateTitleForView(iInstallWindow, UpgradeTag::kInstallText, iAppName);
  iInstallWindow->setWindowModality(Qt::ApplicationModal);
  // With both kinds of link opening off, a click in the news neither changes the page nor starts a
  // browser.
  iNew->setOpenLinks(false);
  iNew->setOpenExternalLinks(false);
  // The filter is how a close by the user reaches eventFilter(); release() and answer_install()
  // take it off again before they hide these windows.
  iWindow->installEventFilter(this);
  iDownWindow->installEventFilter(this);
  iInstallWindow->installEventFilter(this);
  connect(ui_->cancelButton, &QPushButton::clicked, this, &NUpgrade::Cancel);
  connect(ui_->installNowButton, &QPushButton::clicked, this, [this] { Install(ui_->installNowButton); });
  connect(ui_->laterButton, &QPushButton::clicked, this, [this] { Install(ui_->laterButton); });
}

bool NUpgrade::TimeToCheck(const platform::UserDefaults& defaults) {
  const QVariant stored = defaults.object(setting::kZRUdate);
  // A stored value of any other type counts as no date at all.
  const std::optional<QDateTime> last =
      stored.metaType().id() == QMetaType::QDateTime ? std::optional(stored.toDateTime()) : std::nullopt;
  // The namespace has to be written out, because the plain name would find this member function
  // instead.
  return upgrade::TimeToCheck(last, QDateTime::currentDateTimeUtc());
}

// Without a readable news file the view keeps what it had, and the details window can still be
// shown.
void NUpgrade::ShowWhatIsNew() {
  if (!iNewsRef) return;
  QFile news(*iNewsRef);
  if (!news.open(QIODevice::ReadOnly)) return;
  // A longer page is cut at 1048576 bytes, not refused.
  iNew->setHtml(QString::fromUtf8(news.read(kMaxNewsBytes)));
}

void NUpgrade::bring_to_front(QWidget* window) {
  // On a free area of 1920 by 1040 at the origin the centre is (959, 519); a window of 400 by 300
  // has its own at (199, 149), so it moves to (760, 370).
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    window->move(screen->availableGeometry().center() - window->rect().center());
  window->show();
  window->raise();
  window->activateWindow();
}

void NUpgrade::ShowDetails() {
  iCheckWindow->hide();
  // This is the same shortened text that NewVerAvaible() compares with, so the window shows what
  // the decision was based on.
  iMyVer->setText(app::GetJustVersion());
  iNewVer->setText(iVersion);
  bring_to_front(iWindow);
  ui_->downloadButton->setFocus();
}

// Besides answering, this fills iVersion for ShowDetails() and iFileName for the download
// addresses and paths. Both are set before the last two checks, so they can hold values even when
// the answer is false.
bool NUpgrade::NewVerAvaible() {
  if (!iInfoRef) return false;
  QFile manifest(*iInfoRef);
  if (!manifest.open(QIODevice::ReadOnly)) return false;
  const auto parsed = ParseManifest(manifest.read(kManifestBytes));
  if (!parsed) return false;
  iVersion = parsed->version;
  iFileName = parsed->file_name;
  // The name becomes a path in the user's folder: anything but a plain name offers no update.
  if (!IsPlainFileName(iFileName)) return false;
  return IsNewerVersion(iVersion, app::GetJustVersion());
}

// close() sends the window a Close event, so the button takes the same way through eventFilter()
// and windowWillClose() as the title bar does.
void NUpgrade::Cancel() { iWindow->close(); }

bool NUpgrade::eventFilter(QObject* watched, QEvent* event) {
  // The update's own hide() calls send no Close event, which is why they do not count as the user
  // ending it.
  if (event->type() != QEvent::Close) return QObject::eventFilter(watched, event);
  if (watched == iWindow || watched == iDownWindow) windowWillClose(static_cast<QWidget*>(watched));
  // The install question closed by its window's button is answered as "later".
  if (watched == iInstallWindow) answer_install(false);
  // The event is passed on, not swallowed, so the window still closes.
  return QObject::eventFilter(watched, event);
}

QString NUpgrade::text_with_name(const char* key) const {
  const QString text = platform::TextFor(UpgradeTexts(), key);
  // arg() on a text without a place marker would log a warning, hence the test.
  return text.contains(QLatin1String("%1")) ? text.arg(iAppName) : text;
}

}  // namespace upgrade
