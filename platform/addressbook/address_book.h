// The address-book store over Evolution Data Server: the default book's persons and groups (CATEGORIES values),
// one change record per event-loop turn, and the writes that edit the stored vCards.
//
// Main thread only: the book's signals reach it through Qt's GLib event dispatcher. The store owns its records; the
// pointers it hands out stay valid until the next turn of the event loop or the next write.
#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>

#include "platform/addressbook/person_record.h"

struct _GSList;  // glib's, for the view's handler

namespace addressbook {

// The ids of what changed in one turn: persons by UID, groups by GroupId().
struct ChangeRecord {
  QStringList inserted;
  QStringList updated;
  QStringList deleted;
  bool empty() const { return inserted.isEmpty() && updated.isEmpty() && deleted.isEmpty(); }
};

// "category:" + name; the name back from such an id, or a null string for a person's id.
QString GroupId(const QString& name);
QString GroupNameOfId(const QString& id);

class AddressBookStore : public QObject {
  Q_OBJECT

 public:
  explicit AddressBookStore(QObject* parent = nullptr);
  ~AddressBookStore() override;
  AddressBookStore(const AddressBookStore&) = delete;
  AddressBookStore& operator=(const AddressBookStore&) = delete;

  // Opens the registry's default book, starts its view and reads every contact once. Without the service, or when
  // the book does not open, logs one line, stays empty and answers false; writes then fail.
  bool Open();
  bool IsOpen() const;

  // Persons in the book's order, and one by UID (nullptr when unknown).
  const QStringList& PersonIds() const { return order_; }
  const PersonRecord* Person(const QString& uid) const;
  // Group names in QCollator order; a group's member UIDs in the book's order.
  QStringList GroupNames() const;
  QStringList GroupMembers(const QString& name) const;

  // Adds a new contact with the record's names, numbers, categories, Facebook link and photo. `done` gets the new
  // UID, or an empty string when the book refuses it. An add refused because the book's factory went away is
  // retried once when the book reopens, and `done` is called then.
  void Add(const PersonRecord& record, std::function<void(const QString& uid)> done);
  // Edits the stored vCard of record.uid: N, FN, ORG's first part, the numbers, CATEGORIES, the Facebook URL and,
  // with `with_photo`, PHOTO. Everything else of the vCard stays. False when the contact is gone or refused.
  bool Modify(const PersonRecord& record, bool with_photo);
  bool Remove(const QString& uid);

 Q_SIGNALS:
  // At most once per event-loop turn, never for our own writes' echoes.
  void Changed(const addressbook::ChangeRecord& change);

 private:
  struct Book;
  struct Pending;
  friend struct StoreSignals;

  bool Connect();
  void Close();
  void ReadAll();
  void Reopen();
  void OnBackendDied();
  void OnContacts(const ::_GSList* contacts);
  void OnRemoved(const ::_GSList* uids);
  void ProcessDeferred();
  class Busy;
  // A record read from the book, or our write read back (`ours`: reported by no change record).
  void Take(const PersonRecord& record, bool ours);
  bool IsEcho(const PersonRecord& record);
  void Forget(const QString& uid, bool ours);
  void Join(const QString& uid, const QStringList& before, const QStringList& after);
  void Settle(const QString& uid);
  void ScheduleFlush();
  void Flush();
  bool Refetch(const QString& uid);
  QString AddNow(const PersonRecord& record, bool* connection_lost);
  void RetryPendingAdds();

  std::unique_ptr<Book> book_;
  std::unique_ptr<Pending> pending_;
  QStringList order_;
  QHash<QString, PersonRecord> persons_;
  QHash<QString, QStringList> members_;  // group name to member UIDs
  QStringList touched_;                  // persons changed since the last change record
  QTimer* flush_timer_;
  // libebook's synchronous calls run the main loop: view events met meanwhile wait until the call is over.
  int busy_ = 0;
};

}  // namespace addressbook
