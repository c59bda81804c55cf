// NFileTransfer: files received over SIP MESSAGE. An offer becomes a row of the message history that asks the user;
// the user's answer goes back as a MESSAGE; after a "YES" the data packets, each checked against the running offset,
// the offer's size and its sender, are appended to an unnamed file in the Downloads folder, which the closing empty
// packet names; the row ends received or failed. Nothing offers a file from here.
//
// Main thread only; no operation may be called with the stack's lock held. The manager owns its records and their
// files; the services are the caller's and must outlive it. Messages passed in stay the caller's.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "contacts/FileTransfer/incoming_file.h"
#include "contacts/SMS/sms_seams.h"
#include "phone/nserver.h"
#include "phone/presence_seams.h"

namespace platform {
class UserDefaults;
}

namespace contacts {

class NAllSMS;

class NFileTransfer final : public phone::FileTransfer, public SmsFileTransfer {
 public:
  // The largest offer taken when `fileReceiveMaxSize` is not set.
  static constexpr qint64 kDefaultMaxSize = 104857600;

  struct Services {
    // `fileReceiveMaxSize`.
    const platform::UserDefaults& defaults;
    // The message history whose rows the transfers advance; reached only once the history is made.
    std::function<NAllSMS&()> history;
    // The logged-in accounts.
    std::function<phone::ServerList()> logged_servers;
    // Sends a file MESSAGE (NSIPCommands::SendFileMessage); whether the stack took it.
    std::function<bool(const QString& user, const QByteArray& from_tag, const QByteArray& body,
                       const phone::NServer& server)>
        send;
    // The Downloads folder; empty for the desktop's (user-dirs.dirs).
    QString downloads;
  };

  explicit NFileTransfer(Services services);
  ~NFileTransfer() override;

  // phone::FileTransfer
  void MessageReceived(const osip_message_t* message) override;
  bool Receive(const osip_message_t* message, bool header, bool on_screen) override;
  void MessageFailure(const osip_message_t* message, bool header, const QString& reason) override;
  QString GetFrom(const osip_message_t* message) const override;

  // SmsFileTransfer
  bool HasFile(const QString& tag) const override;
  void RemoveFile(const QString& tag) override;
  bool SendAnswer(const QString& answer, const QString& tag) override;

 private:
  struct Received;

  bool ReceiveOffer(const osip_message_t* message, bool on_screen);
  bool ReceiveFile(const osip_message_t* message);
  bool AppendData(Received& file, const osip_message_t* message, quint32 length);
  bool CloseFile(Received& file);
  // The refused packet's answer: NO, with the transfer's rows set to failed.
  bool Refuse(const QString& tag);
  // As Refuse, and the record and its file go.
  bool Fail(const QString& tag);
  void ShowProgress(Received& file);
  Received* FileWithTag(const QString& tag) const;
  DownloadsFolder* Downloads();

  Services services_;
  std::unique_ptr<DownloadsFolder> downloads_;
  std::vector<std::unique_ptr<Received>> to_receive_;
};

}  // namespace contacts
