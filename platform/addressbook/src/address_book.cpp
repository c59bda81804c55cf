// The store: opening the default book, its view, the change records and the reopening after the factory died.
#include "platform/addressbook/address_book.h"

#include <QCollator>
#include <QSet>
#include <QTimer>
#include <vector>

#include "ebook.h"
#include "log.h"
#include "session_bus.h"
#include "vcard_reader.h"
#include "vcard_writer.h"

namespace addressbook {

namespace {

// Mirrors the default address book in memory and reports differences as change records. View
// events and full reads go through Take and Forget, which update the records and groups and mark
// what they touched; a zero timer then runs Flush, which compares with the last snapshot in
// Pending and emits Changed. Our own writes are read back at once and settled into that snapshot
// instead. Busy marks synchronous calls, so that view events arriving meanwhile are queued. When
// the factory dies the client is closed, the records stay, and Reopen reads the book again.
constexpr char kGroupPrefix[] = "category:";
constexpr char kFactoryName[] = "org.gnome.evolution.dataserver.AddressBook10";

struct ContactsFree {
  // Drops one reference per contact as well as the list cells, so a contact needed longer must
  // take its own reference.
  void operator()(GSList* contacts) const { g_slist_free_full(contacts, g_object_unref); }
};
using ContactList = std::unique_ptr<GSList, ContactsFree>;

// The query of the view and of the full read: every contact.
std::string AllContactsQuery() {
  EBookQuery* query = e_book_query_any_field_contains("");
  gchar* text = e_book_query_to_string(query);
  std::string result(text);
  g_free(text);
  e_book_query_unref(query);
  return result;
}

// Errors of the connection rather than of the book's answer: the factory went away during the call.
bool ConnectionLost(const GError* error) { return error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR; }

}  // namespace

QString GroupId(const QString& name) { return kGroupPrefix + name; }

QString GroupNameOfId(const QString& id) {
  // sizeof counts the terminating zero: 10 - 1 skips the 9 characters of the prefix, so
  // "category:Chess" gives "Chess".
  return id.startsWith(QLatin1String(kGroupPrefix)) ? id.mid(sizeof kGroupPrefix - 1) : QString();
}

// The connection's GLib objects. A non-null client is what IsOpen goes by; the registry outlives a
// Close and serves the next Connect.
struct AddressBookStore::Book {
  GObjectPtr<ESourceRegistry> registry;
  GObjectPtr<EBookClient> client;
  GObjectPtr<EBookClientView> view;
  // Set once the book has been open: a failed write may then wait for it to come back.
  bool was_open = false;
  guint factory_watch = 0;
};

// The bookkeeping between two change records: `known` and `members` are the snapshot that Flush
// compares with, while persons_ and members_ of the store already hold the present state.
struct AddressBookStore::Pending {
  struct Add {
    PersonRecord record;
    std::function<void(const QString&)> done;
  };
  std::vector<Add> adds;
  // View events that came during a synchronous call: contacts, or removed UIDs (contact null).
  std::vector<std::pair<GObjectPtr<EContact>, QString>> deferred;
  // Persons and groups as they stood at the last change record.
  QSet<QString> known;
  // Groups that gained or lost a member since the snapshot; Flush and Settle look at these alone.
  QSet<QString> touched_groups;
  QHash<QString, QStringList> members;
  // Our writes read back, oldest first, until the view's event for each comes (the view may lag behind a later
  // write of ours).
  QHash<QString, QList<PersonRecord>> echoes;
  // The factory died during a synchronous call.
  bool died = false;
};

namespace {
// Counted per UID: a fifth write still without its event pushes out the oldest record, so the list
// stays bounded even when the view sends nothing.
constexpr qsizetype kEchoesKept = 4;
}

// The GLib signal handlers, each handed the store.
struct StoreSignals {
  static void Added(EBookClientView* /*view*/, const GSList* contacts, gpointer store) {
    static_cast<AddressBookStore*>(store)->OnContacts(contacts);
  }
  static void Removed(EBookClientView* /*view*/, const GSList* uids, gpointer store) {
    static_cast<AddressBookStore*>(store)->OnRemoved(uids);
  }
  static void Died(EClient* /*client*/, gpointer store) { static_cast<AddressBookStore*>(store)->OnBackendDied(); }
  static void FactoryAppeared(GDBusConnection* /*bus*/, const gchar* /*name*/, const gchar* /*owner*/, gpointer store) {
    static_cast<AddressBookStore*>(store)->Reopen();
  }
};

// Marks a synchronous call; the view events deferred meanwhile are taken when the outermost one ends.
class AddressBookStore::Busy {
 public:
  explicit Busy(AddressBookStore& store) : store_(store) { ++store_.busy_; }
  ~Busy() {
    // Modify with its nested Refetch counts 1, 2, 1, 0, and only the step to 0 takes the queue. A
    // Busy declared before the call's other locals is destroyed after them, so the contact and
    // error are freed by then.
    if (--store_.busy_ == 0) store_.ProcessDeferred();
  }
  Busy(const Busy&) = delete;
  Busy& operator=(const Busy&) = delete;

 private:
  AddressBookStore& store_;
};

AddressBookStore::AddressBookStore(QObject* parent)
    : QObject(parent),
      book_(std::make_unique<Book>()),
      pending_(std::make_unique<Pending>()),
      flush_timer_(new QTimer(this)) {
  flush_timer_->setSingleShot(true);
  // An interval of 0 fires on the next turn of the event loop, which gathers all events of the
  // present turn into one record.
  flush_timer_->setInterval(0);
  connect(flush_timer_, &QTimer::timeout, this, &AddressBookStore::Flush);
}

// Closing runs the main loop: nothing of ours may run from it any more.
AddressBookStore::~AddressBookStore() {
  flush_timer_->stop();
  // This count is not taken back: the Busy in Close ends at 1 instead of 0, so ProcessDeferred
  // does not run and late view events are only queued, then dropped below.
  ++busy_;
  Close();
  book_->registry.reset();
  pending_->deferred.clear();
}

bool AddressBookStore::IsOpen() const { return book_->client != nullptr; }

// Works on a half-opened book too, since Connect leaves its partial state for the caller to close.
// The handlers go before the view is stopped and the objects are released, so no signal reaches
// the store through them afterwards.
void AddressBookStore::Close() {
  const Busy busy(*this);
  if (book_->factory_watch != 0) g_bus_unwatch_name(book_->factory_watch);
  book_->factory_watch = 0;
  if (book_->view) {
    g_signal_handlers_disconnect_by_data(book_->view.get(), this);
    e_book_client_view_stop(book_->view.get(), nullptr);
  }
  if (book_->client) g_signal_handlers_disconnect_by_data(book_->client.get(), this);
  book_->view.reset();
  book_->client.reset();
}

bool AddressBookStore::Connect() {
  const Busy busy(*this);
  if (!SessionBusSet()) {
    qCWarning(lcAddressBook) << "no address-book service: no session bus";
    return false;
  }
  GError* raw = nullptr;
  // Created once and kept: a Connect after the factory's death finds the registry of the first
  // one. Past the check below `raw` is null, as the next GLib call requires.
  if (!book_->registry) book_->registry.reset(e_source_registry_new_sync(nullptr, &raw));
  ErrorPtr error(raw);
  if (!book_->registry) {
    qCWarning(lcAddressBook) << "no address-book service:" << ErrorText(error.get());
    return false;
  }
  const GObjectPtr<ESource> source(e_source_registry_ref_default_address_book(book_->registry.get()));
  // -1: no wait for the backend to come online (a wait of n seconds takes them all, 0 waits for ever).
  book_->client.reset(E_BOOK_CLIENT(e_book_client_connect_sync(source.get(), static_cast<guint32>(-1), nullptr, &raw)));
  error.reset(raw);
  if (!book_->client) {
    qCWarning(lcAddressBook) << "the address book does not open:" << ErrorText(error.get());
    return false;
  }
  g_signal_connect(book_->client.get(), "backend-died", G_CALLBACK(StoreSignals::Died), this);
  const std::string query = AllContactsQuery();
  EBookClientView* view = nullptr;
  // A view that fails costs only the live updates: the warning is logged, and the book still
  // counts as open and can be read and written.
  if (e_book_client_get_view_sync(book_->client.get(), query.c_str(), &view, nullptr, &raw)) {
    book_->view.reset(view);
    // By default a view first reports every contact that matches already. Without the flag it
    // tells only later changes, and ReadAll supplies the rest.
    e_book_client_view_set_flags(view, E_BOOK_CLIENT_VIEW_FLAGS_NONE, nullptr);
    g_signal_connect(view, "objects-added", G_CALLBACK(StoreSignals::Added), this);
    g_signal_connect(view, "objects-modified", G_CALLBACK(StoreSignals::Added), this);
    g_signal_connect(view, "objects-removed", G_CALLBACK(StoreSignals::Removed), this);
    // Started before the full read, so that nothing changed in between is lost.
    e_book_client_view_start(view, &raw);
  }
  error.reset(raw);
  if (error) qCWarning(lcAddressBook) << "the address book's view does not start:" << ErrorText(error.get());
  book_->was_open = true;
  return true;
}

// The full read: what it shows differs from the records known so far only after a reopening.
void AddressBookStore::ReadAll() {
  // View events that arrive during the read are newer than its result. Held back until the end,
  // they are applied on top of it; taken at once, a contact just added would be missing from
  // `seen` and be forgotten below.
  const Busy busy(*this);
  const std::string query = AllContactsQuery();
  GSList* raw_contacts = nullptr;
  GError* raw = nullptr;
  e_book_client_get_contacts_sync(book_->client.get(), query.c_str(), &raw_contacts, nullptr, &raw);
  const ContactList contacts(raw_contacts);
  const ErrorPtr error(raw);
  if (error) qCWarning(lcAddressBook) << "the address book cannot be read:" << ErrorText(error.get());
  QSet<QString> seen;
  for (const GSList* item = contacts.get(); item != nullptr; item = item->next) {
    const PersonRecord record = ReadPerson(E_CONTACT(item->data));
    if (record.uid.isEmpty()) {
      qCWarning(lcAddressBook) << "a contact without UID is skipped";
      continue;
    }
    seen.insert(record.uid);
    Take(record, false);
  }
  // Loops over a copy, because Forget removes the UID from order_.
  for (const QString& uid : QStringList(order_))
    if (!seen.contains(uid)) Forget(uid, false);
}

bool AddressBookStore::Open() {
  if (!Connect()) {
    Close();
    return false;
  }
  ReadAll();
  // The null UID makes everything read so far the snapshot and empties touched_. The timer that
  // Take started may still fire, but Flush then finds nothing to report.
  Settle(QString());
  return true;
}

void AddressBookStore::OnRemoved(const GSList* uids) {
  for (const GSList* uid = uids; uid != nullptr; uid = uid->next) {
    const QString text = QString::fromUtf8(static_cast<const char*>(uid->data));
    if (busy_ > 0) {
      // The null contact marks a removal. Both kinds of event share one queue, so an add followed
      // by a removal of the same UID is replayed in that order.
      pending_->deferred.emplace_back(nullptr, text);
    } else {
      Forget(text, false);
    }
  }
}

void AddressBookStore::ProcessDeferred() {
  // A death makes the queued events pointless, since the full read after reopening shows their
  // outcome. The client can be closed now that no synchronous call is using it.
  if (pending_->died) {
    pending_->deferred.clear();
    OnBackendDied();
    return;
  }
  std::vector<std::pair<GObjectPtr<EContact>, QString>> deferred;
  // Swapped out first, so the loop runs over a list that no further event can append to.
  deferred.swap(pending_->deferred);
  for (auto& [contact, uid] : deferred) {
    if (!contact) {
      Forget(uid, false);
      continue;
    }
    const PersonRecord record = ReadPerson(contact.get());
    if (!record.uid.isEmpty()) Take(record, false);
  }
}

void AddressBookStore::OnContacts(const GSList* contacts) {
  for (const GSList* item = contacts; item != nullptr; item = item->next) {
    if (busy_ > 0) {
      // The list belongs to the signal's sender; the extra reference keeps the contact alive until
      // ProcessDeferred has read it.
      pending_->deferred.emplace_back(GObjectPtr<EContact>(E_CONTACT(g_object_ref(item->data))), QString());
      continue;
    }
    const PersonRecord record = ReadPerson(E_CONTACT(item->data));
    if (record.uid.isEmpty()) {
      qCWarning(lcAddressBook) << "a contact without UID is skipped";
      continue;
    }
    Take(record, false);
  }
}

void AddressBookStore::OnBackendDied() {
  // Inside a synchronous call the client must live on until the call returns.
  if (busy_ > 0) {
    pending_->died = true;
    return;
  }
  pending_->died = false;
  qCWarning(lcAddressBook) << "the address-book factory died; waiting for it to come back";
  Close();
  // Set after Close, which would cancel it. The records remain readable while waiting, and an Add
  // made meanwhile is kept for the reopening.
  book_->factory_watch = g_bus_watch_name(G_BUS_TYPE_SESSION, kFactoryName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                          StoreSignals::FactoryAppeared, nullptr, this, nullptr);
}

void AddressBookStore::Reopen() {
  // Also ends the watch on the factory's name, so one appearance starts one reopening.
  Close();
  if (!Connect()) {
    Close();
    return;
  }
  ReadAll();
  // Reports at once what changed while the book was away, for example a person deleted elsewhere,
  // before the retried adds call their `done`.
  Flush();
  RetryPendingAdds();
}

const PersonRecord* AddressBookStore::Person(const QString& uid) const {
  const auto found = persons_.constFind(uid);
  return found != persons_.constEnd() ? &*found : nullptr;
}

QStringList AddressBookStore::GroupNames() const {
  QStringList names = members_.keys();
  QCollator collator;
  // The hash yields its keys in no fixed order; the collator itself serves as the less-than, so
  // the sorting follows the locale rather than code points.
  std::sort(names.begin(), names.end(), collator);
  return names;
}

QStringList AddressBookStore::GroupMembers(const QString& name) const { return members_.value(name); }

// Moves a person between groups by the difference of the two lists. With Work and Family before
// and Family and Chess after, Work loses the UID, Chess gains it and Family is not marked as
// touched.
void AddressBookStore::Join(const QString& uid, const QStringList& before, const QStringList& after) {
  for (const QString& name : before) {
    if (after.contains(name)) continue;
    QStringList& members = members_[name];
    members.removeOne(uid);
    // A group exists only while it has a member: the last one to leave removes the entry, and
    // Flush reads that as a deletion. `members` dangles from here on.
    if (members.isEmpty()) members_.remove(name);
    pending_->touched_groups.insert(name);
  }
  for (const QString& name : after) {
    if (before.contains(name)) continue;
    members_[name].append(uid);
    pending_->touched_groups.insert(name);
  }
}

// True when the record is the view's event for one of our writes.
bool AddressBookStore::IsEcho(const PersonRecord& record) {
  const auto found = pending_->echoes.find(record.uid);
  if (found == pending_->echoes.end()) return false;
  const qsizetype at = found->indexOf(record);
  if (at < 0) return false;
  // An event for a later write also settles the earlier ones. With writes A, B and C waiting, the
  // event for B removes A and B and leaves C; taken as a change instead, B would overwrite the
  // newer C in persons_.
  found->remove(0, at + 1);
  if (found->isEmpty()) pending_->echoes.erase(found);
  return true;
}

// Enters a new or changed record. Our own is remembered as an expected echo even when it changes
// nothing; one from the view is dropped if it is such an echo or equals what is held.
void AddressBookStore::Take(const PersonRecord& record, bool ours) {
  const QString uid = record.uid;
  if (ours) {
    QList<PersonRecord>& echoes = pending_->echoes[uid];
    echoes.append(record);
    if (echoes.size() > kEchoesKept) echoes.removeFirst();
  } else if (IsEcho(record)) {
    return;
  }
  const auto found = persons_.find(uid);
  if (found != persons_.end() && *found == record) return;
  // A copy, since the insert below replaces the stored record and its categories.
  const QStringList before = found != persons_.end() ? found->categories : QStringList();
  if (found == persons_.end()) order_.append(uid);
  Join(uid, before, record.categories);
  persons_.insert(uid, record);
  if (ours) {
    Settle(uid);
  } else {
    touched_.append(uid);
    ScheduleFlush();
  }
}

void AddressBookStore::Forget(const QString& uid, bool ours) {
  const auto found = persons_.find(uid);
  // An unknown UID is ignored, which is also how the view's event for our own Remove drops out.
  if (found == persons_.end()) return;
  // Must come before the erase, because it reads the categories through `found`.
  Join(uid, found->categories, {});
  persons_.erase(found);
  order_.removeOne(uid);
  if (ours) {
    Settle(uid);
  } else {
    touched_.append(uid);
    ScheduleFlush();
  }
}

// Our own write is no change: what it touched counts as already reported. A null UID settles everything (the first
// read).
void AddressBookStore::Settle(const QString& uid) {
  if (uid.isNull()) {
    pending_->known = QSet<QString>(order_.begin(), order_.end());
    pending_->members = members_;
    pending_->touched_groups.clear();
    touched_.clear();
    return;
  }
  if (persons_.contains(uid)) {
    // A contact we added is known from now on, so a later edit by another program is reported as
    // updated and not as inserted.
    pending_->known.insert(uid);
  } else {
    pending_->known.remove(uid);
  }
  for (const QString& name : std::as_const(pending_->touched_groups)) {
    const QStringList members = members_.value(name);
    if (members.isEmpty()) {
      pending_->members.remove(name);
    } else {
      pending_->members.insert(name, members);
    }
  }
  pending_->touched_groups.clear();
}

void AddressBookStore::ScheduleFlush() {
  if (!flush_timer_->isActive()) flush_timer_->start();
}

void AddressBookStore::Flush() {
  // Reopen calls this directly, so a timer still running is stopped.
  flush_timer_->stop();
  ChangeRecord change;
  QSet<QString> done;
  for (const QString& uid : std::as_const(touched_)) {
    // A UID touched several times in one turn is judged once, by its state now against the
    // snapshot. A person both added and deleted since then is in neither and is not reported.
    if (done.contains(uid)) continue;
    done.insert(uid);
    const bool now = persons_.contains(uid);
    const bool before = pending_->known.contains(uid);
    if (now && before) change.updated.append(uid);
    if (now && !before) change.inserted.append(uid);
    if (!now && before) change.deleted.append(uid);
    if (now) {
      pending_->known.insert(uid);
    } else {
      pending_->known.remove(uid);
    }
  }
  touched_.clear();
  for (const QString& name : std::as_const(pending_->touched_groups)) {
    const QStringList now = members_.value(name);
    const QStringList before = pending_->members.value(name);
    // The comparison includes the order: if the first of two members leaves and joins again, a,b
    // becomes b,a and the group counts as updated; if the last one does, nothing has changed.
    if (now == before) continue;
    const QString id = GroupId(name);
    if (before.isEmpty()) {
      change.inserted.append(id);
    } else if (now.isEmpty()) {
      change.deleted.append(id);
    } else {
      change.updated.append(id);
    }
    if (now.isEmpty()) {
      pending_->members.remove(name);
    } else {
      pending_->members.insert(name, now);
    }
  }
  pending_->touched_groups.clear();
  // Emitted last, with the touched lists cleared and the snapshot up to date, so a slot may call
  // back into the store.
  if (!change.empty()) Q_EMIT Changed(change);
}

// Reads our own write back, so that its echo from the view drops out.
bool AddressBookStore::Refetch(const QString& uid) {
  const Busy busy(*this);
  EContact* raw_contact = nullptr;
  GError* raw = nullptr;
  e_book_client_get_contact_sync(book_->client.get(), uid.toUtf8().constData(), &raw_contact, nullptr, &raw);
  const GObjectPtr<EContact> contact(raw_contact);
  const ErrorPtr error(raw);
  // Without the read-back no echo is expected, and the view's event for the write is then taken as
  // an ordinary change.
  if (!contact) return false;
  Take(ReadPerson(contact.get()), true);
  return true;
}

QString AddressBookStore::AddNow(const PersonRecord& record, bool* connection_lost) {
  *connection_lost = !IsOpen() && book_->was_open;
  // A book that was open before counts as a lost connection, so Add queues the record; one that
  // never opened makes Add answer with an empty UID at once.
  if (!IsOpen()) return {};
  // Spans both the write and the read-back: the view's event may arrive in between, and must wait
  // until Refetch has noted the echo it is matched with.
  const Busy busy(*this);
  const GObjectPtr<EContact> contact(e_contact_new());
  WritePerson(record, true, contact.get());
  gchar* raw_uid = nullptr;
  GError* raw = nullptr;
  e_book_client_add_contact_sync(book_->client.get(), contact.get(), E_BOOK_OPERATION_FLAG_NONE, &raw_uid, nullptr,
                                 &raw);
  const ErrorPtr error(raw);
  QString uid = QString::fromUtf8(raw_uid);
  g_free(raw_uid);
  if (error) {
    *connection_lost = ConnectionLost(error.get());
    qCWarning(lcAddressBook) << "the address book refused a new contact:" << ErrorText(error.get());
    return {};
  }
  Refetch(uid);
  return uid;
}

void AddressBookStore::Add(const PersonRecord& record, std::function<void(const QString& uid)> done) {
  bool connection_lost = false;
  const QString uid = AddNow(record, &connection_lost);
  // Only a lost connection queues the add, and `done` then runs from Reopen. Otherwise it runs
  // before this method returns, with an empty UID on refusal.
  if (uid.isEmpty() && connection_lost) {
    pending_->adds.push_back({record, std::move(done)});
    return;
  }
  if (done) done(uid);
}

void AddressBookStore::RetryPendingAdds() {
  std::vector<Pending::Add> adds;
  // Emptied first, so that each add is retried once and a `done` that calls Add again does not
  // disturb the loop. A second loss of the connection is answered with an empty UID like a
  // refusal.
  adds.swap(pending_->adds);
  for (Pending::Add& add : adds) {
    bool connection_lost = false;
    const QString uid = AddNow(add.record, &connection_lost);
    if (add.done) add.done(uid);
  }
}

bool AddressBookStore::Modify(const PersonRecord& record, bool with_photo) {
  if (!IsOpen() || record.uid.isEmpty()) return false;
  const Busy busy(*this);
  EContact* raw_contact = nullptr;
  GError* raw = nullptr;
  // The stored card is fetched and edited rather than built anew, so that fields a PersonRecord
  // does not carry survive the write.
  e_book_client_get_contact_sync(book_->client.get(), record.uid.toUtf8().constData(), &raw_contact, nullptr, &raw);
  const GObjectPtr<EContact> contact(raw_contact);
  ErrorPtr error(raw);
  if (!contact) return false;
  WritePerson(record, with_photo, contact.get());
  const bool written =
      e_book_client_modify_contact_sync(book_->client.get(), contact.get(), E_BOOK_OPERATION_FLAG_NONE, nullptr, &raw);
  error.reset(raw);
  if (!written) {
    qCWarning(lcAddressBook) << "the address book refused a change of" << record.uid << ":" << ErrorText(error.get());
    return false;
  }
  // The result is ignored: the book has accepted the change, whether or not it can be read back.
  Refetch(record.uid);
  return true;
}

bool AddressBookStore::Remove(const QString& uid) {
  if (!IsOpen() || uid.isEmpty()) return false;
  const Busy busy(*this);
  GError* raw = nullptr;
  const bool removed = e_book_client_remove_contact_by_uid_sync(book_->client.get(), uid.toUtf8().constData(),
                                                                E_BOOK_OPERATION_FLAG_NONE, nullptr, &raw);
  const ErrorPtr error(raw);
  if (!removed) {
    qCWarning(lcAddressBook) << "the address book refused to remove" << uid << ":" << ErrorText(error.get());
    return false;
  }
  // Runs while Busy still holds back the view's events, so the person is gone and settled before
  // the removal event is looked at.
  Forget(uid, true);
  return true;
}

}  // namespace addressbook
