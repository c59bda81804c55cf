// The preferences window's block-list tables, advanced defaults, audio devices, codec-order sheets, codec orders
// on OK and the volume display.
#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QListWidget>
#include <QPropertyAnimation>
#include <QSlider>
#include <algorithm>
#include <functional>

#include "app/PhoneWindows/ncodec_list.h"
#include "app/PhoneWindows/npreferences_window.h"
#include "app/Widgets/view_tag.h"
#include "engine/media/sound/audio_device_list.h"
#include "phone/nserver.h"
#include "platform/user_defaults.h"
#include "ui_PrefsNew.h"
#include "window_texts.h"

namespace phone {

namespace {

// Fills preference controls from the stored defaults and the accounts in iSipArray, and writes
// edits back. Block-list edits change block1 and block2, which StoreBlockListCopy writes out; rows
// removed before that wait in removed_rows_ so that restore_removed_rows can put them back. A
// codec sheet writes its order into iSipArray and raises a save flag, which SaveUnbindedSettings
// turns into changes to the stored accounts. SliderStarted shows the volume label at full opacity,
// and StartFadeOut animates it away.
constexpr int kEditDelayMs = 100;
constexpr int kNoCodec = 6;  // G.729 is never offered

const char* const kAudioKeys[] = {"inputN", "outputN", "outputN2", "outputA"};

// The order is a flat list of pairs with the code first, so i moves by 2 and both halves are kept
// or dropped together. Without code 6, [1, a, 6, b, 3, c] becomes [1, a, 3, c]. A last entry
// without a partner is dropped.
QVariantList without_code(const QVariantList& order, int code) {
  QVariantList kept;
  for (qsizetype i = 0; i + 1 < order.size(); i += 2) {
    if (order.at(i).toInt() == code) continue;
    kept << order.at(i) << order.at(i + 1);
  }
  return kept;
}

}  // namespace

QString NPreferencesWindow::list_key(int list) {
  return list == 1 ? QStringLiteral("block1") : QStringLiteral("block2");
}

QListWidget* NPreferencesWindow::browser(int list) const { return list == 1 ? ui_->iBrowser1 : ui_->iBrowser2; }

void NPreferencesWindow::show_block_list(int list) {
  QListWidget& table = *browser(list);
  // setFlags below emits itemChanged, so the handler of an earlier call must be gone before the
  // table is filled. This also keeps handlers from piling up with each refill.
  table.disconnect(this);
  table.clear();
  for (const QVariant& entry : blockList(list)) {
    auto* item = new QListWidgetItem(entry.toMap().value(QStringLiteral("user")).toString(), &table);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
  }
  connect(&table, &QListWidget::itemChanged, this, [this, list, &table](QListWidgetItem* item) {
    QVariantList& copy = list == 1 ? block1 : block2;
    const int row = table.row(item);
    // A table row and its entry in the copy share one position. The entry is replaced as a whole
    // by a map holding just the trimmed text.
    if (row >= 0 && row < copy.size()) copy[row] = QVariantMap{{QStringLiteral("user"), item->text().trimmed()}};
  });
}

void NPreferencesWindow::EditRowForBrowser(int list) {
  (list == 1 ? block1 : block2).append(QVariantMap());
  show_block_list(list);
  // Editing starts after a delay on the row that is last by then, and the count is checked because
  // the table may have been refilled empty meanwhile. With this as context, the call is dropped if
  // the window goes first.
  QTimer::singleShot(kEditDelayMs, this, [this, list] {
    QListWidget& table = *browser(list);
    if (table.count() > 0) table.editItem(table.item(table.count() - 1));
  });
}

void NPreferencesWindow::RemoveRowsForBrowser(int list) {
  QListWidget& table = *browser(list);
  QList<int> rows;
  for (const QListWidgetItem* item : table.selectedItems()) rows.append(table.row(item));
  // Highest row first, so that taking one does not shift those still to come: for rows 1 and 3, 3
  // goes and then 1. Each is recorded with the position it had when it was taken, which
  // restore_removed_rows relies on.
  std::sort(rows.begin(), rows.end(), std::greater<>());
  QVariantList& copy = list == 1 ? block1 : block2;
  for (int row : rows) {
    if (row >= copy.size()) continue;
    removed_rows_[list - 1].append({row, copy.takeAt(row)});
  }
  show_block_list(list);
}

void NPreferencesWindow::restore_removed_rows() {
  for (int list : {1, 2}) {
    QVariantList& copy = list == 1 ? block1 : block2;
    auto& removed = removed_rows_[list - 1];
    // Last removed first, so that each row goes back where it was.
    for (auto entry = removed.crbegin(); entry != removed.crend(); ++entry) {
      // The position is capped at the size, so a row whose old place no longer exists goes to the
      // end.
      copy.insert(std::min(entry->first, copy.size()), entry->second);
    }
    removed.clear();
    if (ui_ != nullptr) show_block_list(list);
  }
}

void NPreferencesWindow::StoreBlockListCopy(int list) {
  // Storing makes the removals final: a later restore_removed_rows must not bring these rows back.
  removed_rows_[list - 1].clear();
  CheckForEmptyEntries();
  services_.defaults.set(list_key(list), blockList(list));
}

void NPreferencesWindow::ReloadBlockList(int list) {
  removed_rows_[list - 1].clear();
  (list == 1 ? block1 : block2) = services_.defaults.array(list_key(list));
  if (ui_ != nullptr) show_block_list(list);
}

void NPreferencesWindow::RestoreAdvancedDefaults() {
  const std::pair<const char*, QVariant> defaults[] = {
      {"send101", false},   {"DNSevery", true},     {"keepAlive3", true},   {"useRport", true},
      {"advSendPub", true}, {"advAutoRefer", true}, {"advVideoBuffer", 12}, {"advVideoFPS", 12}};
  // The defaults go into pending_ like other edits and not straight into services_.defaults.
  for (const auto& [key, value] : defaults) pending_.setValue(QString::fromLatin1(key), value);
  for (int tag : {104, 105}) SetAdvVideo(qobject_cast<QSlider*>(app::viewWithTag(this, tag)));
}

void NPreferencesWindow::SetAdvVideo(QSlider* slider) {
  // The caller's lookup gives null when the tag has no widget or one that is no QSlider.
  if (slider == nullptr) return;
  const int tag = app::Tag(slider);
  if (tag != 104 && tag != 105) return;
  // Slider 104 has its text in label 106, and slider 105 in label 107.
  auto* label = qobject_cast<QLabel*>(app::viewWithTag(this, tag == 104 ? 106 : 107));
  if (label != nullptr) label->setText(window_text(tag == 104 ? "AdvVideoSet1" : "AdvVideoSet2").arg(slider->value()));
}

QComboBox* NPreferencesWindow::audio_popup(int index) const {
  QComboBox* const popups[] = {ui_->iAudio1, ui_->iAudio2, ui_->iAudio3, ui_->iAudio4};
  return popups[index];
}

void NPreferencesWindow::UpdateSoundDeviceList() {
  if (ui_ == nullptr) return;
  const auto inputs = media::NAudioDeviceList::GetDeviceList(true);
  const auto outputs = media::NAudioDeviceList::GetDeviceList(false);
  for (int i = 0; i < 4; ++i) {
    QComboBox& popup = *audio_popup(i);
    popup.clear();
    for (const media::NAudioDevice& device : i == 0 ? inputs : outputs) {
      popup.addItem(QString::fromStdString(device.Name()), device.Id());
    }
  }
  // Clearing the boxes lost their choices, so the stored names are matched against the new
  // entries.
  RestoreAudioSettings();
  // While outputA was never stored, iAudio4 moves to the second output if iAudio2 sits on the
  // first, so that the two start on different devices. This runs after RestoreAudioSettings, which
  // would otherwise set iAudio4 back to the first entry.
  if (!services_.defaults.has_stored(QStringLiteral("outputA")) && outputs.size() >= 2 &&
      ui_->iAudio2->currentIndex() == 0) {
    ui_->iAudio4->setCurrentIndex(1);
  }
}

void NPreferencesWindow::RestoreAudioSettings() {
  if (ui_ == nullptr) return;
  for (int i = 0; i < 4; ++i) {
    QComboBox& popup = *audio_popup(i);
    const QString name = services_.defaults.string(QString::fromLatin1(kAudioKeys[i]));
    // Devices are matched by exact name. An empty name or a device no longer listed falls back to
    // the first entry, and an empty box gets -1, which means no choice.
    const int found = name.isEmpty() ? -1 : popup.findText(name, Qt::MatchExactly);
    popup.setCurrentIndex(found >= 0 ? found : (popup.count() > 0 ? 0 : -1));
  }
}

void NPreferencesWindow::SaveAudioSettings() {
  for (int i = 0; i < 4; ++i) {
    services_.defaults.set(QString::fromLatin1(kAudioKeys[i]), audio_popup(i)->currentText());
  }
  // Without a selected account the row is negative, and 0 is stored instead.
  services_.defaults.set(QStringLiteral("selectedSip"), std::max(selectedAccount(), 0));
}

QString NPreferencesWindow::getAudioCodecName(int code, const QString& first_item) {
  static const char* const kNames[] = {"", "PCMU", "PCMA", "GSM", "G726-32", "iLBC", "G729", "G722"};
  if (code == 0) return first_item;
  // Codes 1 to 7 index the table, so 3 gives GSM; 8 or -1 gives a null string.
  return code > 0 && code < 8 ? QString::fromLatin1(kNames[code]) : QString();
}

QString NPreferencesWindow::getVideoCodecName(int code, const QString& first_item) {
  if (code == 0) return first_item;
  return code == 1 ? QStringLiteral("H263") : code == 2 ? QStringLiteral("H264") : QString();
}

void NPreferencesWindow::SelectAudioCodec() { open_codec_sheet(false); }

void NPreferencesWindow::SelectVideoCodec() { open_codec_sheet(true); }

void NPreferencesWindow::open_codec_sheet(bool video) {
  const int row = selectedAccount();
  if (row < 0) return;
  QPointer<NSCodecList>& sheet = video ? iVideoCodecListView : iAudioCodecListView;
  // A sheet that still exists keeps the order being edited in it. Just a new one is filled from
  // the account.
  const bool fresh = sheet == nullptr;
  if (fresh) {
    sheet = new NSCodecList(this);  // the window's until it ends
    connect(sheet, &QDialog::finished, this, [this, video](int code) { codec_sheet_ended(video, code); });
  }
  const QVariantMap& account = iSipArray.account(row);
  if (fresh) {
    QVariantList order = without_code(account.value(video ? "videoCodecOrder" : "codecOrder").toList(), kNoCodec);
    // An account whose order is missing, or empty once kNoCodec is taken out, starts from the
    // default order.
    if (order.isEmpty()) order = video ? NServer::DefaultVideoCodecOrder() : NServer::DefaultAudioCodecOrder();
    sheet->setCodecOrder(order, false);
  }
  sheet->open();
  sheet->setActiveCocec(account.value(video ? "videoCodec" : "codec").toInt());
}

void NPreferencesWindow::codec_sheet_ended(bool video, int code) {
  QPointer<NSCodecList>& sheet = video ? iVideoCodecListView : iAudioCodecListView;
  if (sheet == nullptr) return;
  if (code != NSCodecList::kCancel) {
    (video ? iSaveVideoCodecOrder : iSaveAudioCodecOrder) = true;
    iSipArray.setAccountValue(selectedAccount(), video ? "videoCodecOrder" : "codecOrder", sheet->getCodecOrder());
  }
  // This runs inside the sheet's own finished signal, so it must not be deleted at once. Clearing
  // the pointer makes the next open_codec_sheet build and fill a new sheet.
  sheet->deleteLater();
  sheet = nullptr;
}

void NPreferencesWindow::SaveUnbindedSettings() {
  if (iSipArray.rowCount() == 0) return;
  QVariantList stored = services_.defaults.array(QStringLiteral("sipArray"));
  const bool stored_empty = stored.isEmpty();
  for (int i = 0; i < iSipArray.rowCount(); ++i) {
    // This is a copy: default orders filled in below can reach the stored array but do not change
    // iSipArray.
    QVariantMap account = iSipArray.account(i);
    if (account.value(QStringLiteral("codecOrder")).toList().isEmpty()) {
      account.insert(QStringLiteral("codecOrder"), NServer::DefaultAudioCodecOrder());
      iSaveAudioCodecOrder = true;
    }
    if (account.value(QStringLiteral("videoCodecOrder")).toList().isEmpty()) {
      account.insert(QStringLiteral("videoCodecOrder"), NServer::DefaultVideoCodecOrder());
      iSaveVideoCodecOrder = true;
    }
    if (stored_empty || (!iSaveAudioCodecOrder && !iSaveVideoCodecOrder)) continue;
    // An account past the end of the stored ones is appended whole: with 2 stored, i = 2 adds a
    // third.
    if (i >= stored.size()) {
      stored.append(account);
      continue;
    }
    // Just the orders whose flag is set are replaced, so the stored account keeps its other
    // values.
    QVariantMap target = stored.at(i).toMap();
    if (iSaveAudioCodecOrder) target.insert(QStringLiteral("codecOrder"), account.value(QStringLiteral("codecOrder")));
    if (iSaveVideoCodecOrder) {
      target.insert(QStringLiteral("videoCodecOrder"), account.value(QStringLiteral("videoCodecOrder")));
    }
    stored[i] = target;
  }
  services_.defaults.set(QStringLiteral("sipArray"), stored);
  iSaveAudioCodecOrder = false;
  iSaveVideoCodecOrder = false;
}

QWidget* NPreferencesWindow::volumeView() const { return ui_->iVolumeLabel; }

double NPreferencesWindow::volumeOpacity() const {
  return volume_opacity_ != nullptr ? volume_opacity_->opacity() : 1.0;
}

void NPreferencesWindow::SliderStarted() {
  // A fade still running would go on lowering the opacity after it is set to 1.0 below.
  if (iAnimation != nullptr) iAnimation->stop();
  if (volume_opacity_ == nullptr) {
    volume_opacity_ = new QGraphicsOpacityEffect(ui_->iVolumeLabel);  // the label's
    ui_->iVolumeLabel->setGraphicsEffect(volume_opacity_);
  }
  volume_opacity_->setOpacity(1.0);
  ui_->iVolumeLabel->show();
  fade_timer_.start(services_.volume_shown_ms);
}

void NPreferencesWindow::SetVolume(int value) {
  // Values from 96 up read as full volume: 95 shows "95 %", 96 shows "100 %".
  ui_->iVolumeLabel->setText(QStringLiteral("%1 %").arg(value >= 96 ? 100 : value));
  if (!ui_->iVolumeLabel->isVisible()) SliderStarted();
  // Starting the timer again counts the display time from the latest change.
  fade_timer_.start(services_.volume_shown_ms);
}

void NPreferencesWindow::StartFadeOut() {
  if (iAnimation != nullptr) iAnimation->stop();
  if (volume_opacity_ == nullptr) return;
  iAnimation = new QPropertyAnimation(volume_opacity_, "opacity", this);
  iAnimation->setDuration(services_.volume_fade_ms);
  iAnimation->setStartValue(1.0);
  iAnimation->setEndValue(0.0);
  iAnimation->start(QAbstractAnimation::DeleteWhenStopped);  // animationDidEnd: releases it
}

void NPreferencesWindow::ReleaseVolumeView() {
  fade_timer_.stop();
  if (iAnimation != nullptr) iAnimation->stop();
  ui_->iVolumeLabel->hide();
}

}  // namespace phone
