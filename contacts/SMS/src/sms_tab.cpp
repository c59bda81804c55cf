// The messages tab's part: the history with the phone's request layer and accounts, the stand-in for the address
// book's message side, the pane and the sign.
#include "contacts/SMS/sms_tab.h"

#include <QVBoxLayout>

#include "engine/media/settings/setting_keys.h"
#include "phone/corrected_number.h"
#include "phone/nserver.h"
#include "phone/nsip.h"
#include "phone/nsip_commands.h"
#include "platform/file_manager.h"
#include "platform/user_defaults.h"

namespace contacts {

namespace {

// At the title bar's right end, clear of the display.
constexpr QPoint kSignPlace{262, 4};

// What the address book will do with received texts, until it does: hand them to the history. It knows no contacts,
// so presence, watchers and voicemail find nothing here.
class MessagesOnlyBook final : public phone::PresenceBook {
 public:
  MessagesOnlyBook(NAllSMS& history, std::function<bool()> tab_shown)
      : history_(history), tab_shown_(std::move(tab_shown)) {}

  void VoicemailWaiting(const osip_message_t* /*notify*/) override {}
  QString SetAvailability(bool /*online*/, const QString& /*user*/, const QString& /*server*/, int /*sid*/) override {
    return {};
  }
  QString SetAvailability(bool /*online*/, const QString& /*user*/, const QString& /*server*/, int /*sid*/,
                          int /*code*/) override {
    return {};
  }
  QString NameForNumber(const QString& /*number*/) const override { return {}; }
  QStringList SubscribedUsersForServer(const QString& /*address*/) const override { return {}; }
  void IncommingSMS(const QString& text, const QString& user, const QString& server, int type) override {
    history_.AddMessage(text.toUtf8(), user, server, MessagesTabShown(), type);
  }
  void AddUser(const QString& /*name*/, const QString& /*number*/, const QString& /*label*/) override {}
  bool MessagesTabShown() const override { return tab_shown_(); }

 private:
  NAllSMS& history_;
  std::function<bool()> tab_shown_;
};

NAllSMS::Services history_services(const platform::UserDefaults& defaults, const QDBusConnection& bus,
                                   SmsFileTransfer* files) {
  NAllSMS::Services services;
  services.files = files;
  services.path = SmsStore::default_path();
  services.send = [](const QString& number, const QByteArray& text, const QString& account) {
    return phone::NSIPCommands::SendMessage(number, text.constData(), 0, account);
  };
  services.corrected_number = [&defaults](const QString& number) { return phone::CorrectedNumber(number, defaults); };
  services.logged_addresses = [] {
    QStringList addresses;
    for (const phone::ServerPtr& server : phone::NSIP::LoggedServers()) addresses.append(server->text("address"));
    return addresses;
  };
  services.is_logged_account = [](const QString& text) {
    for (const phone::ServerPtr& server : phone::NSIP::LoggedServers())
      if (server->isEqualTo(QVariant(text))) return true;
    return false;
  };
  services.reveal_file = [bus](const QString& path) { platform::ShowItemInFileManager(bus, path); };
  // The provider whose partners are shown by name alone; none unless set.
  services.name_only_domain = defaults.string(setting::kNameOnlyDomain);
  return services;
}

}  // namespace

SmsTab::SmsTab(Services services)
    : services_(std::move(services)),
      history_(std::make_unique<NAllSMS>(history_services(services_.defaults, services_.session_bus, services_.files))),
      presence_(std::make_unique<MessagesOnlyBook>(*history_, services_.tab_shown)) {}

SmsTab::~SmsTab() {
  if (sign_ != nullptr) sign_->SetDelegate(nullptr);
}

void SmsTab::SetUpPane(QWidget* page, QWidget* sign_view) {
  if (sign_view != nullptr) {
    sign_ = new app::NAnimButton(sign_view);
    sign_->setProperty("tag", kSignTag);
    sign_->SetImage(QStringLiteral("sms_sign"));
    sign_->SetDelegate(this);
    sign_->move(kSignPlace);
    sign_->resize(sign_->sizeHint());
  }
  pane_ = new NSmsPane(*history_, sign_, nullptr, page);
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(pane_);
}

bool SmsTab::AnimButtonPressed(app::NAnimButton* button) {
  services_.sign_pressed(button);
  return true;
}

}  // namespace contacts
