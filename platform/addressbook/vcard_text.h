// The store's reading and writing rules applied to a vCard text, without the book (for tools and tests).
// Pure functions; any thread.
#pragma once

#include <QByteArray>

#include "platform/addressbook/person_record.h"

namespace addressbook {

// The record the store would read from a contact with this vCard.
PersonRecord ReadVCard(const QByteArray& vcard);

// The vCard the store would write when it edits `stored` (empty: a new contact) with the record's fields.
QByteArray WriteVCard(const PersonRecord& record, bool with_photo, const QByteArray& stored);

}  // namespace addressbook
