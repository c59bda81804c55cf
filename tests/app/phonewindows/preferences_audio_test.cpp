// The audio side of the preferences window under Xvfb: device pop-ups from a private PulseAudio server with null
// sinks, and the ring tone file copied into the user's ring-tone folder.
//
// Scenarios: the pop-ups list the server's inputs and outputs and select the stored names; with no `outputA` stored
// and two outputs, the third output pop-up starts on the second device; a removed selected device refills the
// pop-ups on the first one; OK stores the titles and Cancel re-selects the stored ones; a second ring tone file
// replaces the first (one file in the folder, one tag-2 item); a file that cannot be copied selects the standard
// tone and leaves `ringTone` as it was.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <sstream>

#include "app/PhoneWindows/audio_page.h"
#include "app/PhoneWindows/npreferences_window.h"
#include "gui_wait.h"
#include "peers/pulse_server.h"
#include "saved_picture.h"
#include "store_fixture.h"
#include "ui_AudioPage.h"
#include "ui_PrefsNew.h"

namespace phone {
namespace {

QStringList titles(const QComboBox& popup) {
  QStringList titles;
  for (int i = 0; i < popup.count(); ++i) titles << popup.itemText(i);
  return titles;
}

class PreferencesAudio : public phone_test::StoreFixture {
 protected:
  void SetUp() override {
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString((folder_.path() / "data").string()));
    pulse_ = peers::PulseServer::start({{"speaker", "Speaker"}, {"headset", "Headset"}}, {{"mic", "Microphone"}});
    ASSERT_NE(pulse_, nullptr);
  }
  void TearDown() override {
    window_.reset();
    pulse_.reset();
    qunsetenv("XDG_DATA_HOME");
  }
  NPreferencesWindow& open() {
    start();
    defaults_->set("sipArray", QVariantList{QVariantMap{{"user", "alice"}, {"address", "sip.example.com"}}});
    NPreferencesWindow::Services services{*store_, *defaults_, nullptr, [] {}, [] { return 0; }, {}, {}};
    window_ = std::make_unique<NPreferencesWindow>(services);
    window_->showWindow();
    return *window_;
  }
  Ui::PrefsNew& ui() { return window_->layout(); }
  Ui::AudioPage& audio_ui() { return window_->audioPage().layout(); }
  QString write_file(const char* name, const QByteArray& bytes) {
    QString path = QString::fromStdString((folder_.path() / name).string());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
  }

  std::unique_ptr<peers::PulseServer> pulse_;
  std::unique_ptr<NPreferencesWindow> window_;
};

TEST_F(PreferencesAudio, DevicePopupsFollowTheServerAndTheStoredNames) {
  open();
  EXPECT_EQ(titles(*audio_ui().iAudio1), (QStringList{"Microphone"}));
  for (QComboBox* popup : {audio_ui().iAudio2, audio_ui().iAudio3, audio_ui().iAudio4}) {
    EXPECT_EQ(titles(*popup), (QStringList{"Speaker", "Headset"}));
  }
  EXPECT_EQ(audio_ui().iAudio2->currentText(), QStringLiteral("Speaker"));
  EXPECT_EQ(audio_ui().iAudio4->currentText(), QStringLiteral("Headset"));  // no outputA yet: the second device

  audio_ui().iAudio2->setCurrentIndex(1);
  audio_ui().iAudio3->setCurrentIndex(1);
  ui().iOKBtn->click();
  EXPECT_EQ(defaults_->string("outputN"), QStringLiteral("Headset"));
  EXPECT_EQ(defaults_->string("outputN2"), QStringLiteral("Headset"));
  EXPECT_EQ(defaults_->string("outputA"), QStringLiteral("Headset"));
  EXPECT_EQ(defaults_->string("inputN"), QStringLiteral("Microphone"));

  window_->showWindow();
  EXPECT_EQ(audio_ui().iAudio2->currentText(), QStringLiteral("Headset"));
  audio_ui().iAudio2->setCurrentIndex(0);
  ui().iCancel->click();
  EXPECT_EQ(audio_ui().iAudio2->currentText(), QStringLiteral("Headset"));

  window_->showWindow();
  const auto modules = pulse_->pactl({"list", "short", "modules"});
  ASSERT_TRUE(modules.has_value());
  std::optional<uint32_t> headset;
  std::istringstream lines(*modules);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("sink_name=headset") != std::string::npos) headset = uint32_t(std::stoul(line));
  }
  ASSERT_TRUE(headset.has_value());
  ASSERT_TRUE(pulse_->unload_module(*headset));
  store_->UpdateAudio();  // as the device listener does
  ASSERT_TRUE(app_test::wait_until([&] { return titles(*audio_ui().iAudio2) == QStringList{"Speaker"}; }));
  EXPECT_EQ(audio_ui().iAudio2->currentText(), QStringLiteral("Speaker"));
  ui().iTabView->setCurrentIndex(ui().iTabView->indexOf(&window_->audioPage()));
  QCoreApplication::processEvents();
  const QImage picture = phone_test::saved_picture(*window_, QStringLiteral("preferences_audio.png"));
  // The audio tab is the one drawn: the device pop-ups show their devices.
  for (QComboBox* popup : {audio_ui().iAudio1, audio_ui().iAudio2, audio_ui().iAudio3, audio_ui().iAudio4}) {
    EXPECT_FALSE(phone_test::uniform(picture, phone_test::area_of(*window_, *popup)))
        << popup->objectName().toStdString();
  }
}

TEST_F(PreferencesAudio, ASecondRingToneFileReplacesTheFirst) {
  open();
  const QString first = write_file("first.wav", "RIFF-first");
  const QString second = write_file("second.wav", "RIFF-second");
  window_->audioPage().RingChosen(first);
  window_->audioPage().RingChosen(second);
  const QDir folder(AudioPage::RingToneFolder());
  EXPECT_EQ(folder.entryList(QDir::Files), (QStringList{"second.wav"}));
  EXPECT_EQ(defaults_->integer("ringTone"), 2);
  EXPECT_EQ(defaults_->string("ringToneName"), QStringLiteral("second.wav"));
  EXPECT_EQ(store_->RingToneName(), folder.filePath("second.wav"));
  int own_items = 0;
  for (int i = 0; i < audio_ui().iRingTone->count(); ++i)
    own_items += audio_ui().iRingTone->itemData(i).toInt() == 2 ? 1 : 0;
  EXPECT_EQ(own_items, 1);
  EXPECT_EQ(audio_ui().iRingTone->currentText(), QStringLiteral("second.wav"));

  window_->audioPage().RingChosen(QString::fromStdString((folder_.path() / "missing.wav").string()));
  EXPECT_EQ(audio_ui().iRingTone->currentData().toInt(), 1);
  EXPECT_EQ(defaults_->integer("ringTone"), 2);

  TearDown();
  SetUp();
  open();
  EXPECT_EQ(audio_ui().iRingTone->currentText(), QStringLiteral("second.wav"));  // shown again at the next opening
}

}  // namespace
}  // namespace phone
