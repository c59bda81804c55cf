/*
 * Answers method calls on the service's D-Bus path by hand, through a virtual object. A call is
 * looked up in one table, checked for an installed handler and for the exact signature, and only
 * then unpacked and passed to the handlers. That order matters, because the unpacking indexes the
 * arguments without counting them. A handler's nonzero result becomes an error reply, and the
 * introspection text is drawn from the same table.
 */
#include "app/MainWindow/dial_entries_service.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>

namespace app {

namespace {

constexpr char kInvalidArgs[] = "org.freedesktop.DBus.Error.InvalidArgs";
constexpr char kUnknownMethod[] = "org.freedesktop.DBus.Error.UnknownMethod";

// The map may arrive still marshalled as a QDBusArgument, which toMap cannot read, so that form is
// demarshalled first.
QVariantMap argument_map(const QVariant& value) {
  if (value.canConvert<QDBusArgument>()) return qdbus_cast<QVariantMap>(value.value<QDBusArgument>());
  return value.toMap();
}

// The items of an "av" argument, each unwrapped from its variant.
QVariantList variant_items(const QVariant& value) {
  QVariantList items;
  if (value.canConvert<QDBusArgument>()) {
    items = qdbus_cast<QVariantList>(value.value<QDBusArgument>());
  } else {
    items = value.toList();
  }
  for (QVariant& item : items) {
    // Handlers get the plain values; left wrapped, an item would not convert to a string or a
    // number.
    if (item.canConvert<QDBusVariant>()) item = item.value<QDBusVariant>().variant();
  }
  return items;
}

}  // namespace

struct DialEntriesService::Method {
  const char* name;
  // D-Bus type codes of all arguments in order, compared as a whole: "sa{sv}" is a string followed
  // by a map from strings to variants.
  const char* signature;
  // Methods may share an entry: GetURL and Show are both Url, Dial and SendSMS both Scripting, so
  // answer has to tell such pairs apart.
  Entry entry;
  const char* arguments;  // introspection
};

// Points into a static table, so the result stays valid for the whole run; null for an unknown
// name.
const DialEntriesService::Method* DialEntriesService::method_named(const QString& member) {
  static const Method kMethods[] = {
      {"DialerEvent", "av", Entry::Dialer, R"(<arg name="info" type="av" direction="in"/>)"},
      {"AddressBookEvent", "ay", Entry::AddressBook, R"(<arg name="number" type="ay" direction="in"/>)"},
      {"GetURL", "s", Entry::Url, R"(<arg name="url" type="s" direction="in"/>)"},
      {"DialService", "s", Entry::Services, R"(<arg name="text" type="s" direction="in"/>)"},
      {"Dial", "sa{sv}", Entry::Scripting,
       R"(<arg name="number" type="s" direction="in"/><arg name="arguments" type="a{sv}" direction="in"/>)"},
      {"SendSMS", "ss", Entry::Scripting,
       R"(<arg name="number" type="s" direction="in"/><arg name="text" type="s" direction="in"/>)"},
      {"Show", "", Entry::Url, ""},
  };
  if (member.isNull()) return nullptr;
  for (const Method& method : kMethods) {
    if (member == QLatin1String(method.name)) return &method;
  }
  return nullptr;
}

DialEntriesService::DialEntriesService(QDBusConnection bus, DialEntryHandlers& handlers, QObject* parent)
    : QDBusVirtualObject(parent), bus_(std::move(bus)), handlers_(handlers) {
  // Fails when the path cannot be registered; the result is kept so that the destructor gives up
  // only a registration made here.
  registered_ = bus_.registerVirtualObject(QLatin1String(kServicePath), this);
}

DialEntriesService::~DialEntriesService() {
  if (registered_) bus_.unregisterObject(QLatin1String(kServicePath));
}

QString DialEntriesService::introspect(const QString& /*path*/) const {
  QString methods;
  // Each name must also be in method_named's table, since the result is used without a null check.
  for (const char* name : {"DialerEvent", "AddressBookEvent", "GetURL", "DialService", "Dial", "SendSMS", "Show"}) {
    const Method* method = method_named(QLatin1String(name));
    methods += QStringLiteral("<method name=\"%1\">%2</method>")
                   .arg(QLatin1String(method->name), QLatin1String(method->arguments));
  }
  return QStringLiteral("<interface name=\"%1\">%2</interface>").arg(QLatin1String(kServiceInterface), methods);
}

bool DialEntriesService::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
  if (message.type() != QDBusMessage::MethodCallMessage) return false;
  // D-Bus lets a caller leave out the interface, so an empty one is accepted as ours.
  const bool our_interface = message.interface().isEmpty() || message.interface() == QLatin1String(kServiceInterface);
  const Method* method = our_interface ? method_named(message.member()) : nullptr;
  if (method == nullptr) return false;  // the bus library answers the unknown ones
  QDBusMessage reply;
  // An entry without a handler is reported like a method that does not exist, before its arguments
  // are looked at.
  if (!IsInstalled(method->entry)) {
    reply = message.createErrorReply(QLatin1String(kUnknownMethod), QStringLiteral("not handled"));
  } else if (message.signature() != QLatin1String(method->signature)) {
    reply = message.createErrorReply(QLatin1String(kInvalidArgs),
                                     QStringLiteral("%1 takes (%2)").arg(message.member(), method->signature));
  } else {
    reply = answer(*method, message);
  }
  // The command has been carried out by now; a caller that asked for no reply gets none, not even
  // an error.
  if (!message.isReplyRequired()) return true;
  connection.send(reply);
  return true;
}

QDBusMessage DialEntriesService::answer(const Method& method, const QDBusMessage& message) {
  const QVariantList arguments = message.arguments();
  int result = 0;
  switch (method.entry) {
    case Entry::Dialer:
      result = handlers_.DayLitePluginHandler(variant_items(arguments[0]));
      break;
    case Entry::AddressBook:
      result = handlers_.CommandCallback(arguments[0].toByteArray());
      break;
    case Entry::Url:
      // The signature check lets an empty list through only for Show, which is how it is told from
      // GetURL.
      if (arguments.isEmpty()) {
        handlers_.Unhide();
      } else {
        result = handlers_.getUrl(arguments[0].toString());
      }
      break;
    case Entry::Services:
      handlers_.DialServiceMsg(arguments[0].toString());
      break;
    case Entry::Scripting:
      if (message.member() == QLatin1String("Dial")) {
        result = handlers_.DialHandler(arguments[0].toString(), argument_map(arguments[1]));
      } else {
        handlers_.SendSMSHandler(arguments[0].toString(), arguments[1].toString());
      }
      break;
  }
  // Handlers that return nothing leave the result at 0 and so count as successful; a 5 from
  // DialHandler gives "Dial failed (error 5)".
  if (result != 0) {
    return message.createErrorReply(QLatin1String(kInvalidArgs),
                                    QStringLiteral("%1 failed (error %2)").arg(message.member()).arg(result));
  }
  return message.createReply();
}

}  // namespace app
