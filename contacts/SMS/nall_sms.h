// NAllSMS: the message history and what the chat pane shows of it: the conversations (their pop-up's model), the
// shown conversation's rows, the accounts to send through, sending with at most two automatic re-sends, the error
// rows, the rows of file transfers and the new-message sign's state. The pane (NSmsPane) is its view.
//
// Main thread only; no operation may be called with the stack's lock held. The history owns its store and models;
// the seams in Services are the caller's and must outlive it. Rows and conversations are on disk before the call that
// made them returns.
#pragma once

#include <QObject>
#include <QStringListModel>
#include <QTimer>
#include <functional>
#include <memory>

#include "contacts/SMS/sms_messages_model.h"
#include "contacts/SMS/sms_seams.h"
#include "contacts/SMS/sms_store.h"
#include "contacts/SMS/sms_users_model.h"
#include "phone/presence_seams.h"

namespace contacts {

class NAllSMS : public QObject, public phone::MessageStore {
  Q_OBJECT

 public:
  static constexpr int kSignOffMs = 4000;

  struct Services {
    QString path;  // the store's file
    // Hands a text to the request layer for the number through the account; 0 or above when it went.
    std::function<int(const QString& number, const QByteArray& text, const QString& account)> send;
    // The normalised form numbers are compared in.
    std::function<QString(const QString& number)> corrected_number;
    // The logged-in accounts' addresses, in the manager's order.
    std::function<QStringList()> logged_addresses;
    // Whether some logged-in account equals the text (address, user@address, identifier, resolved address).
    std::function<bool(const QString& text)> is_logged_account;
    // Shows a received file in the file manager.
    std::function<void(const QString& path)> reveal_file;
    // The provider domain whose partners are shown by name alone; empty for none.
    QString name_only_domain;
    SmsAddressBook* book = nullptr;
    SmsFileTransfer* files = nullptr;
  };

  explicit NAllSMS(Services services, QObject* parent = nullptr);
  ~NAllSMS() override;

  SmsStore& store() { return *store_; }
  SmsUsersModel& users() { return users_; }
  SmsMessagesModel& messages() { return messages_; }
  QStringListModel& accounts() { return accounts_; }
  int selected() const { return selected_; }
  const QString& account() const { return account_; }
  bool SignShown() const { return sign_shown_; }
  const QTimer& SignOffTimer() const { return sign_off_; }

  // Conversations (nall_sms.cpp).
  // The row of the conversation whose normalised number equals the number's, -1 when none; `select` selects it.
  int ExistsUserNumber(const QString& number, bool select);
  // A new conversation's row (-1 when it could not be stored); selected when `select`.
  int AddUser(const QString& number, const QString& name, const QString& server, bool select = true);
  // ChangeUser: shows the conversation (-1: none) with its account, and clears its new-message picture.
  void Select(int row);
  void SelectAccount(const QString& title);
  // Removes the selected conversation and its rows.
  void RemoveSelected();
  // A partner chosen in the address book; `sms_mode` when the book was choosing for adding mode, which then ends
  // without adding what was typed.
  void OpenMessageForUser(const QString& name, const QString& number, const QString& server, bool sms_mode);
  void SelectUserWithNewMessage();
  // A received (class 0, 1) or own (class 8) text; the row's id, -1 for an empty text.
  qint64 AddMessage(const QByteArray& text, const QString& user, const QString& server, bool on_screen,
                    int message_class);
  qint64 AddMessageType(const QString& text, const QString& user, const QString& server, bool on_screen, int type);
  void TurnSmsOff();

  // Sending (nall_sms_sending.cpp). Sends the text to the selected conversation through the selected account; NO
  // when nothing was tried (no conversation, account or text).
  bool Send(const QString& text);
  void MessageFailureToUser(const QString& user, const QString& reason, const QString& server, const QString& body,
                            const QString& tag) override;
  void MessageFileFailureToUser(const QString& user, const QString& reason, const QString& server);

  // File rows (nall_sms_files.cpp).
  qint64 AskForFileDownload(const QString& tag, const QString& path, const QString& user, const QString& server,
                            bool on_screen);
  void ChangeFile(const QString& tag, int type);
  // Button 1 accepts, 2 refuses, stops or (received file) reveals; `row` of the shown conversation.
  void FileButtonPressed(int row, int button);

 public slots:
  // The account list follows the logged-in accounts.
  void LoggingChangeNotification();

 signals:
  void selectionChanged(int row);
  void accountChanged(const QString& title);
  void signChanged(bool shown);
  void partnerOpened(bool sms_mode);

 private:
  qint64 insert_message(const QString& text, int type, int row);
  void set_server(int row, const QString& server);
  QString partner(int row) const;
  void show_sign(bool shown);
  void check_for_pending();

  Services services_;
  std::unique_ptr<SmsStore> store_;
  SmsUsersModel users_;
  SmsMessagesModel messages_;
  QStringListModel accounts_;
  int selected_ = -1;
  QString account_;
  int try_number_ = 0;  // automatic re-sends of the last text the user sent
  bool sign_shown_ = false;
  QTimer sign_off_;
};

}  // namespace contacts
