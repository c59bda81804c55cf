// Our fields written into a fetched EContact, leaving the rest of its vCard as it was.
#pragma once

#include "ebook.h"
#include "platform/addressbook/person_record.h"

namespace addressbook {

// N, FN, ORG's first part, the numbers (one whose text and label stay keeps its attribute), CATEGORIES, the URL
// typed X-FACEBOOK and, with `with_photo`, PHOTO as PNG. Control characters are left out of N, FN, ORG and numbers.
void WritePerson(const PersonRecord& record, bool with_photo, EContact* contact);

// The TYPE parameters a label is written with (empty for kSip, which is an X-SIP attribute).
QStringList TypesOfLabel(NumberLabel label);

}  // namespace addressbook
