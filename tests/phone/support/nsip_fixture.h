// A SIP manager over a real settings store, with recording stand-ins for the call lines and the main window's
// notices.
#pragma once

#include <QList>
#include <memory>
#include <tuple>

#include "phone/nsip.h"
#include "phone/ntrace.h"
#include "platform/app_help.h"
#include "store_fixture.h"

namespace phone_test {

class RecordedLine : public phone::CallLine {
 public:
  int callId() const override { return call_id; }
  QString msg() const override { return text; }
  void setMsg(const QString& message) override { text = message; }
  void SetTimeToClear(int seconds) override { clear_after = seconds; }
  bool IsBusy() const override { return busy; }

  int call_id = 0;
  QString text;
  int clear_after = 0;
  bool busy = false;
};

class RecordedLines : public phone::CallLines {
 public:
  RecordedLines();
  phone::CallLine* Line0() override { return &lines[0]; }
  QList<phone::CallLine*> lineArray() override;
  phone::CallLine* LineForServer(const phone::NServer&) override { return &lines[1]; }
  void RegisteringStartedNotification(const phone::ServerPtr& server, int waiting) override;
  void UpdateCurrentServer() override { ++current_server_updates; }
  void ShowNetWait() override { ++net_waits; }

  RecordedLine lines[6];
  QList<std::pair<phone::ServerPtr, int>> registering;
  int current_server_updates = 0;
  int net_waits = 0;
};

class RecordedNotices : public phone::MainWindowNotices {
 public:
  void SendEventToGrowl(const QString& name, const QString& title, const QString& description) override {
    notices.append({name, title, description});
  }
  QList<std::tuple<QString, QString, QString>> notices;
};

class NsipFixture : public StoreFixture {
 protected:
  NsipFixture();
  ~NsipFixture() override;
  // Starts the settings store with the accounts and makes the manager.
  phone::NSIP& make_manager(const QVariantList& accounts = {},
                            std::shared_ptr<const platform::SecretStore> secrets = nullptr);
  // Right after Start, before the first REGISTER: Contacts and Vias name the loopback address the stack listens on,
  // so that a peer's requests (NOTIFY, MESSAGE) reach it rather than the machine's other address.
  static void announce_loopback();

  platform::NAppHelp app_help_{QStringLiteral("/nonexistent")};
  phone::NTraceLog trace_;
  RecordedLines lines_;
  RecordedNotices notices_;
  // The address book the manager is made with; none unless a test sets one first.
  phone::ContactBook* contacts_ = nullptr;
  // Seams a test may give the manager before make_manager.
  phone::PresenceBook* book_seam_ = nullptr;
  phone::MessageStore* messages_seam_ = nullptr;
  phone::FileTransfer* files_seam_ = nullptr;
  std::unique_ptr<phone::NSIP> manager_;
};

}  // namespace phone_test
