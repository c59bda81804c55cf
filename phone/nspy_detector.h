// NSpyDetector, the authorization of a new watcher of the user's presence while block list 1 is in force: a watcher
// on the list is refused, one whose address the address book knows is allowed, anybody else is asked about in a
// question window, one question at a time from a queue.
//
// Main thread only; no operation expects the stack's lock. The queue owns its instances from DetectedSpy until the
// answer (or until their question cannot be shown). The address book, question window, settings and callbacks are
// the caller's and must outlive the queue; any may be null (a missing window leaves the watcher pending).
#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <memory>

namespace platform {
class UserDefaults;
}

namespace phone {

class NPreferences;
class PresenceBook;
class WatcherQuestions;

class NSpyDetector {
 public:
  // DetectedSpy results.
  static constexpr int kBlocked = 0;
  static constexpr int kAllowed = 1;
  static constexpr int kAsked = 2;
  // Action tags.
  static constexpr int kAllowTag = 1;
  static constexpr int kBlockTag = 2;

  // The answer for a watcher's dialog (SpyUserResponseAllow of the SIP manager).
  using Callback = std::function<void(bool allowed, int did)>;

  NSpyDetector(QString user, QString server, QString name, int did, Callback callback);

  // 0 blocked, 1 allowed, 2 asked (the answer comes later through the callback). The name loses one leading and
  // one trailing double quote. A second watcher of the same user and host joins the question being asked.
  static int DetectedSpy(const QString& user, const QString& server, const QString& name, int did,
                         const Callback& callback);
  // YES when an entry of `block1` has the user, the name (when given) or the user's address-book name as its user.
  static bool IsBlockedUser(const QString& user, const QString& name, const QString& server);
  // YES when the address book knows the watcher's address (user@host, the bare user without host). The display
  // name a watcher sends lets nobody in.
  static bool IsAllowedUser(const QString& user, const QString& server);
  // Takes the instance off the queue (destroying it) and shows the next question.
  static void InterfaceHasFinished(NSpyDetector* instance);
  static void SetAddrBook(PresenceBook* book);
  static void SetQuestions(WatcherQuestions* questions);
  static void SetPreferences(NPreferences* preferences, const platform::UserDefaults* defaults);
  // The questions waiting or shown, first the one shown.
  static const std::vector<std::unique_ptr<NSpyDetector>>& Queue();

  // The user's answer: tag 1 allows (the watcher becomes a contact), 2 blocks (onto block list 1); other tags are
  // ignored. Ends the question: the instance is destroyed.
  void Action(int tag);
  // Same user and host.
  bool isEqual(const NSpyDetector& other) const;

  // The texts of the question window: PresenceMsg with the name (the user without one), SpyTitle with the host.
  QString Message() const;
  QString Title() const;
  const QString& user() const { return iUser; }
  const QString& server() const { return iServer; }
  const QString& name() const { return iName; }
  int did() const { return iDids.front(); }

 private:
  QString iUser;
  QString iServer;
  QString iName;
  QList<int> iDids;  // the first watcher's dialog and those of later SUBSCRIBEs of the same watcher
  Callback iCallback;
};

}  // namespace phone
