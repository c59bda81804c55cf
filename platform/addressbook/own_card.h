// The user's own card: the built-in book's contact named by the GSettings key self-contact-uid.
// Any thread: each call opens its own connection to the book and makes only synchronous calls.
#pragma once

#include <QString>

namespace addressbook {

// Its EMAIL with TYPE=PREF, else its first; empty when no card is set, the schema or the service is missing, or the
// card has no e-mail. Never creates a card.
QString OwnCardEmail();

}  // namespace addressbook
