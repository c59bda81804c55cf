// The store's log category.
#include "log.h"

Q_LOGGING_CATEGORY(lcAddressBook, "tvx.addressbook")
