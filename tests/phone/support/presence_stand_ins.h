// In-memory stand-ins of the address book, the message store, the file transfer and the watcher question window,
// recording what the presence and message handling asks of them.
#pragma once

#include <QList>
#include <QMap>
#include <QStringList>
#include <tuple>

#include "phone/nspy_detector.h"
#include "phone/presence_seams.h"

namespace phone_test {

// Answers from the maps and flags a test fills in and lists each request in the order it came.
// Nothing recorded feeds back into the answers: a user added here does not become a name that
// NameForNumber finds.
class BookStandIn : public phone::PresenceBook {
 public:
  struct Availability {
    bool online;
    QString user;
    QString server;
    int sid;
    int code;  // -1 for the two-state form
  };

  void VoicemailWaiting(const osip_message_t*) override { ++voicemail; }
  // Both forms write to the same list, so a test can check their order; the code of -1 tells which
  // one was called. They return the same image whatever the availability.
  QString SetAvailability(bool online, const QString& user, const QString& server, int sid) override {
    availability.append({online, user, server, sid, -1});
    return image;
  }
  QString SetAvailability(bool online, const QString& user, const QString& server, int sid, int code) override {
    availability.append({online, user, server, sid, code});
    return image;
  }
  // An unknown number gives an empty name.
  QString NameForNumber(const QString& number) const override { return names.value(number); }
  QStringList SubscribedUsersForServer(const QString& address) const override { return watched.value(address); }
  void IncommingSMS(const QString& text, const QString& user, const QString& server, int type) override {
    received.append({text, user, server, type});
  }
  void AddUser(const QString& name, const QString& number, const QString& label) override {
    added.append({name, number, label});
  }
  bool MessagesTabShown() const override { return messages_tab; }

  QMap<QString, QString> names;  // number -> contact name
  QMap<QString, QStringList> watched;
  QString image = QStringLiteral("contact.png");
  bool messages_tab = false;
  int voicemail = 0;
  QList<Availability> availability;
  QList<std::tuple<QString, QString, QString, int>> received;
  QList<std::tuple<QString, QString, QString>> added;
};

// Keeps the five arguments of each failure as one entry, so a test can compare user, reason,
// server, body and tag together.
class StoreStandIn : public phone::MessageStore {
 public:
  void MessageFailureToUser(const QString& user, const QString& reason, const QString& server, const QString& body,
                            const QString& tag) override {
    failures.append({user, reason, server, body, tag});
  }
  QList<std::tuple<QString, QString, QString, QString, QString>> failures;
};

// Plays the file transfer without touching files: packets are judged by the accept flag alone, and
// the messages themselves are never read.
class FilesStandIn : public phone::FileTransfer {
 public:
  void MessageReceived(const osip_message_t*) override { ++answers; }
  bool Receive(const osip_message_t*, bool header, bool on_screen) override {
    // Noted before the answer, so refused packets are listed as well.
    packets.append({header, on_screen});
    return accept;
  }
  void MessageFailure(const osip_message_t*, bool header, const QString& reason) override {
    // The two lists grow together: failures[i] and reasons[i] belong to the same call.
    failures.append(header);
    reasons.append(reason);
  }
  // The same tag is given for every message until the test changes it.
  QString GetFrom(const osip_message_t*) const override { return tag; }

  bool accept = true;
  QString tag;
  int answers = 0;
  QList<std::pair<bool, bool>> packets;
  QList<bool> failures;
  QStringList reasons;
};

// Shows every question at once (unless told it cannot) and keeps them for the test to answer.
class QuestionsStandIn : public phone::WatcherQuestions {
 public:
  bool Show(phone::NSpyDetector& question) override {
    // The texts are copied out, so an entry can still be read after the question is gone. A
    // question that cannot be shown is listed too.
    shown.append({question.user(), question.Message(), question.Title()});
    return can_show;
  }
  // Only notes the user; the entry in shown stays, so its size counts the questions asked, not
  // those still open.
  void Close(phone::NSpyDetector& question) override { closed.append(question.user()); }

  bool can_show = true;
  QList<std::tuple<QString, QString, QString>> shown;  // user, message, title
  QStringList closed;
};

}  // namespace phone_test
