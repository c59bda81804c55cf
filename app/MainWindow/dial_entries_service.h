// DialEntriesService: the application's object on the session bus (/com/qelm/Tavrinolex, interface
// com.qelm.Tavrinolex), one method per dial entry. A method answers only while its entry is installed; before and
// after it answers org.freedesktop.DBus.Error.UnknownMethod ("not handled"). A handler's error becomes
// org.freedesktop.DBus.Error.InvalidArgs with the code in its text; success is an empty reply.
//
// Main thread only. The handlers are the caller's and must outlive the service, which unregisters its object when
// it goes. The service listens on the given bus only: the user's own session bus.
#pragma once

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QSet>
#include <QVariantList>
#include <QVariantMap>

namespace app {

inline constexpr char kServicePath[] = "/com/qelm/Tavrinolex";
inline constexpr char kServiceInterface[] = "com.qelm.Tavrinolex";

// What the methods call: a result of 0 is success, any other an error for the sender.
class DialEntryHandlers {
 public:
  virtual ~DialEntryHandlers() = default;
  virtual int DayLitePluginHandler(const QVariantList& info) = 0;
  virtual int CommandCallback(const QByteArray& number) = 0;
  virtual int getUrl(const QString& url) = 0;
  virtual void DialServiceMsg(const QString& text) = 0;
  virtual int DialHandler(const QString& number, const QVariantMap& arguments) = 0;
  virtual void SendSMSHandler(const QString& number, const QString& text) = 0;
  virtual void Unhide() = 0;
};

class DialEntriesService : public QDBusVirtualObject {
  Q_OBJECT

 public:
  // The entries, installed and removed one by one.
  enum class Entry { Url, Dialer, Services, Scripting, AddressBook };

  DialEntriesService(QDBusConnection bus, DialEntryHandlers& handlers, QObject* parent = nullptr);
  ~DialEntriesService() override;

  // Whether the object could be registered on the bus.
  bool IsRegistered() const { return registered_; }
  void Install(Entry entry) { installed_.insert(entry); }
  void Remove(Entry entry) { installed_.remove(entry); }
  bool IsInstalled(Entry entry) const { return installed_.contains(entry); }

  QString introspect(const QString& path) const override;
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

 private:
  struct Method;
  static const Method* method_named(const QString& member);
  QDBusMessage answer(const Method& method, const QDBusMessage& message);

  QDBusConnection bus_;
  DialEntryHandlers& handlers_;
  QSet<Entry> installed_;
  bool registered_ = false;
};

}  // namespace app
