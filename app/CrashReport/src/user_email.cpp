// The user's e-mail address.
#include "app/CrashReport/user_email.h"

#include <QtGlobal>

#include "platform/addressbook/own_card.h"

namespace app {

// Prefers the own card's address and reads the EMAIL variable only when the card gives an empty
// one.
QString GetUserEmail() {
  const QString own = addressbook::OwnCardEmail();
  return own.isEmpty() ? GetUserEmail2() : own;
}

QString GetUserEmail2() { return qEnvironmentVariable("EMAIL"); }

}  // namespace app
