// NSpyDetector: the authorization of a new watcher, by block list, address book or the question window's queue.
#include "phone/nspy_detector.h"

#include <QtDebug>
#include <algorithm>
#include <cstring>

#include "engine/media/settings/setting_keys.h"
#include "phone/npreferences.h"
#include "phone/presence_seams.h"
#include "platform/user_defaults.h"
#include "support/notice_texts.h"

namespace phone {

namespace {

// Decides whether a new watcher may follow the user's presence: the block list is asked first,
// then the address book, and failing both the user. Open questions wait in one queue shared by the
// class, and its front is the one being shown. Action takes the user's answer, passes it to the
// dialogs collected for that watcher and lets InterfaceHasFinished show the next question.
// Collaborators come from the setters; without stored defaults nobody counts as blocked, and
// without a question window nobody is asked.
constexpr int kWatcherList = 1;

// Class-wide state, main thread only.
struct Detectors {
  // Owns the questions. Holding them by pointer keeps an instance's address valid while the vector
  // moves its elements, which the window and InterfaceHasFinished depend on.
  std::vector<std::unique_ptr<NSpyDetector>> queue;  // sInstances
  PresenceBook* book = nullptr;                      // sAB
  WatcherQuestions* questions = nullptr;
  NPreferences* preferences = nullptr;
  const platform::UserDefaults* defaults = nullptr;
};

Detectors& detectors() {
  static Detectors state;
  return state;
}

// Removes at most one quote at each end: "\"Ann\"" becomes "Ann", and a lone quote becomes empty.
QString unquoted(QString name) {
  if (name.startsWith(QLatin1Char('"'))) name.remove(0, 1);
  if (name.endsWith(QLatin1Char('"'))) name.chop(1);
  return name;
}

QString address_of(const QString& user, const QString& server) {
  return server.isEmpty() ? user : QStringLiteral("%1@%2").arg(user, server);
}

// A question that cannot be shown leaves its watcher pending: nobody could answer it, and letting every stranger
// in while no window exists would defeat the list.
bool show(NSpyDetector& question) {
  Detectors& state = detectors();
  if (state.questions != nullptr && state.questions->Show(question)) return true;
  qInfo("Failed to load SpyDetector.nib");
  return false;
}

}  // namespace

NSpyDetector::NSpyDetector(QString user, QString server, QString name, int did, Callback callback)
    : iUser(std::move(user)),
      iServer(std::move(server)),
      iName(std::move(name)),
      iDids{did},
      iCallback(std::move(callback)) {}

// The block list wins over the address book, so a contact who is on both is blocked. Anyone on
// neither is answered with kAsked, whether or not a question could be shown.
int NSpyDetector::DetectedSpy(const QString& user, const QString& server, const QString& name, int did,
                              const Callback& callback) {
  const QString bare_name = unquoted(name);
  if (IsBlockedUser(user, bare_name, server)) return kBlocked;
  if (IsAllowedUser(user, server)) return kAllowed;
  // Built before the search so that isEqual has something to compare with; it is discarded when
  // the watcher is already queued.
  auto instance = std::make_unique<NSpyDetector>(user, server, bare_name, did, callback);
  std::vector<std::unique_ptr<NSpyDetector>>& queue = detectors().queue;
  const auto asked =
      std::find_if(queue.begin(), queue.end(), [&](const auto& queued) { return queued->isEqual(*instance); });
  if (asked != queue.end()) {
    // The same watcher again: its new dialog gets the answer of the question already asked.
    (*asked)->iDids.append(did);
    return kAsked;
  }
  queue.push_back(std::move(instance));
  // Shown at once only when it is alone in the queue; otherwise its turn comes in
  // InterfaceHasFinished. If showing fails the queue is emptied, so the watcher's next request can
  // ask again.
  if (queue.size() == 1 && !show(*queue.front())) queue.clear();
  return kAsked;
}

// An entry matches by the number, by the name the watcher sent or by the name in the book. Empty
// names are left out, or an entry without a user would match them.
bool NSpyDetector::IsBlockedUser(const QString& user, const QString& name, const QString& /*server*/) {
  const Detectors& state = detectors();
  if (state.defaults == nullptr) return false;
  const QString book_name = state.book != nullptr ? state.book->NameForNumber(user) : QString();
  for (const QVariant& entry : state.defaults->array(setting::kBlock1)) {
    const QString listed = entry.toMap().value(QStringLiteral("user")).toString();
    if (listed == user || (!name.isEmpty() && listed == name) || (!book_name.isEmpty() && listed == book_name))
      return true;
  }
  return false;
}

bool NSpyDetector::IsAllowedUser(const QString& user, const QString& server) {
  const PresenceBook* book = detectors().book;
  return book != nullptr && !book->NameForNumber(address_of(user, server)).isEmpty();
}

void NSpyDetector::InterfaceHasFinished(NSpyDetector* instance) {
  std::vector<std::unique_ptr<NSpyDetector>>& queue = detectors().queue;
  // Destroys the instance, so the caller must not touch it afterwards. An instance that is not
  // queued changes nothing here.
  std::erase_if(queue, [instance](const auto& queued) { return queued.get() == instance; });
  // A question that cannot be shown is skipped; its watcher stays pending.
  while (!queue.empty() && !show(*queue.front())) queue.erase(queue.begin());
}

void NSpyDetector::SetAddrBook(PresenceBook* book) { detectors().book = book; }

void NSpyDetector::SetQuestions(WatcherQuestions* questions) { detectors().questions = questions; }

void NSpyDetector::SetPreferences(NPreferences* preferences, const platform::UserDefaults* defaults) {
  detectors().preferences = preferences;
  detectors().defaults = defaults;
}

const std::vector<std::unique_ptr<NSpyDetector>>& NSpyDetector::Queue() { return detectors().queue; }

// Any other tag is ignored and leaves the question open.
void NSpyDetector::Action(int tag) {
  if (tag != kAllowTag && tag != kBlockTag) return;
  Detectors& state = detectors();
  const bool allowed = tag == kAllowTag;
  // Once the watcher is in the book, IsAllowedUser can let later requests through without a
  // question.
  if (allowed && state.book != nullptr) state.book->AddUser(iName, address_of(iUser, iServer), QStringLiteral("SIP"));
  if (iCallback) {
    // One answer serves each dialog the watcher opened while the question was waiting.
    for (const int did : iDids) iCallback(allowed, did);
  }
  if (!allowed && state.preferences != nullptr) state.preferences->AddBlock(kWatcherList, iUser, nullptr);
  // The window is closed while the instance still exists; the next line frees it.
  if (state.questions != nullptr) state.questions->Close(*this);
  InterfaceHasFinished(this);  // destroys this instance
}

// Dialog id and display name are left out, so a repeated request under another name joins the
// question already queued.
bool NSpyDetector::isEqual(const NSpyDetector& other) const { return iUser == other.iUser && iServer == other.iServer; }

QString NSpyDetector::Message() const {
  return platform::TextFor(NoticeTexts(), "PresenceMsg").arg(iName.isEmpty() ? iUser : iName);
}

QString NSpyDetector::Title() const { return platform::TextFor(NoticeTexts(), "SpyTitle").arg(iServer); }

}  // namespace phone
