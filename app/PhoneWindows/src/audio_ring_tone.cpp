// The ring tone pop-up of the audio page: the standard tone, other tones of the layout, and one file of the
// user's own, copied into the user's ring-tone folder (the application folder is read-only once installed).
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include "app/PhoneWindows/audio_page.h"
#include "engine/media/settings/setting_keys.h"
#include "phone/npreferences.h"
#include "platform/bundle.h"
#include "platform/user_defaults.h"
#include "ui_AudioPage.h"

namespace phone {

namespace {

constexpr int kChooseFileTag = 0;
constexpr int kStandardToneTag = 1;
constexpr int kOwnFileTag = 2;

int item_tag(const QComboBox& popup, int index) { return popup.itemData(index).toInt(); }

}  // namespace

QString AudioPage::RingToneFolder() { return platform::data_folder() + QStringLiteral("/RingTones"); }

void AudioPage::tag_ring_tone_items() {
  for (int i = 0; i < ui_->iRingTone->count(); ++i) ui_->iRingTone->setItemData(i, i);
}

void AudioPage::select_ring_tone(int tag) {
  const int index = ui_->iRingTone->findData(tag);
  if (index >= 0) ui_->iRingTone->setCurrentIndex(index);
}

void AudioPage::show_own_ring_tone(const QString& name) {
  const int old = ui_->iRingTone->findData(kOwnFileTag);
  if (old >= 0) ui_->iRingTone->removeItem(old);
  ui_->iRingTone->addItem(name, kOwnFileTag);
}

void AudioPage::show_ring_tone() {
  const QString path = services_.store.RingToneName();
  if (services_.defaults.integer(setting::kRingTone) == kOwnFileTag && !path.isEmpty()) {
    show_own_ring_tone(QFileInfo(path).fileName());
    select_ring_tone(kOwnFileTag);
    return;
  }
  select_ring_tone(int(services_.defaults.integer(setting::kRingTone)));
}

void AudioPage::RingToneChosen() {
  const int tag = item_tag(*ui_->iRingTone, ui_->iRingTone->currentIndex());
  if (tag != kChooseFileTag) {
    services_.defaults.set(setting::kRingTone, tag);
    return;
  }
  auto* panel = new QFileDialog(window());  // the window's until it closes
  panel->setFileMode(QFileDialog::ExistingFile);
  panel->setWindowModality(Qt::WindowModal);
  panel->setAttribute(Qt::WA_DeleteOnClose);
  connect(panel, &QFileDialog::fileSelected, this, &AudioPage::RingChosen);
  connect(panel, &QFileDialog::rejected, this, [this] { RingChosen(QString()); });
  panel->open();
}

void AudioPage::RingChosen(const QString& path) {
  bool stored = false;
  const QFileInfo chosen(path);
  if (!path.isEmpty() && chosen.isFile()) {
    // Only the file's name is kept: the folder holds at most that one file.
    const QString name = chosen.fileName();
    QDir folder(RingToneFolder());
    folder.removeRecursively();
    if (QDir().mkpath(folder.path()) && QFile::copy(chosen.filePath(), folder.filePath(name))) {
      show_own_ring_tone(name);
      services_.defaults.set(setting::kRingTone, kOwnFileTag);
      services_.defaults.set(setting::kRingToneName, name);
      stored = true;
    }
  }
  select_ring_tone(stored ? kOwnFileTag : kStandardToneTag);
}

}  // namespace phone
