// What the presence, message and watcher handling reaches of the address book, the message store, the file
// transfer and the question window of a new watcher. Those subsystems implement these interfaces; until they are
// built the manager runs without them (each step that needs one skipped). The manager keeps references only; each
// implementation must outlive it. Main thread only; messages passed in stay the caller's and are valid only during
// the call.
#pragma once

#include <osipparser2/osip_message.h>

#include <QString>
#include <QStringList>

namespace phone {

class NSpyDetector;

// The address book's presence, message and contact side (NAddrBook).
class PresenceBook {
 public:
  virtual ~PresenceBook() = default;
  // The voicemail indicator from a message-waiting NOTIFY.
  virtual void VoicemailWaiting(const osip_message_t* notify) = 0;
  // Shows a contact online or not available; the picture for the notice, empty when the contact is none of the
  // book's (then no notice goes).
  virtual QString SetAvailability(bool online, const QString& user, const QString& server, int sid) = 0;
  // Shows a contact present with a code (2 busy, 3 away, 5 on the phone); the picture, empty when none.
  virtual QString SetAvailability(bool online, const QString& user, const QString& server, int sid, int code) = 0;
  // The contact's name for a number; empty when the book has none.
  virtual QString NameForNumber(const QString& number) const = 0;
  // The users of the account's address whose presence is watched.
  virtual QStringList SubscribedUsersForServer(const QString& address) const = 0;
  // A received text (type 0) or HTML (type 1) message, for the message store.
  virtual void IncommingSMS(const QString& text, const QString& user, const QString& server, int type) = 0;
  virtual void AddUser(const QString& name, const QString& number, const QString& label) = 0;
  // YES while the main window's tab view shows the messages tab.
  virtual bool MessagesTabShown() const = 0;
};

// The message store's failure side (NAllSMS).
class MessageStore {
 public:
  virtual ~MessageStore() = default;
  virtual void MessageFailureToUser(const QString& user, const QString& reason, const QString& server,
                                    const QString& body, const QString& tag) = 0;
};

// Files received over MESSAGE (NFileTransfer).
class FileTransfer {
 public:
  virtual ~FileTransfer() = default;
  // A file answer (type 4).
  virtual void MessageReceived(const osip_message_t* message) = 0;
  // A file offer (header) or data packet: NO refuses it.
  virtual bool Receive(const osip_message_t* message, bool header, bool on_screen) = 0;
  // One of its own MESSAGEs failed; `reason` is the answer's reason phrase (empty when none).
  virtual void MessageFailure(const osip_message_t* message, bool header, const QString& reason) = 0;
  // The transfer tag of the message's From; empty when none.
  virtual QString GetFrom(const osip_message_t* message) const = 0;
};

// The question window of a new watcher. It shows the question of the instance, and later tells the instance the
// user's answer (NSpyDetector::Action). NO, after a beep, when the window cannot be shown.
class WatcherQuestions {
 public:
  virtual ~WatcherQuestions() = default;
  virtual bool Show(NSpyDetector& question) = 0;
  // Closes the instance's window.
  virtual void Close(NSpyDetector& question) = 0;
};

}  // namespace phone
