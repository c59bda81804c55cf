// An EContact read into a PersonRecord under the bad-input rules (a line is logged for each thing dropped).
#pragma once

#include "ebook.h"
#include "platform/addressbook/person_record.h"

namespace addressbook {

// The record of the contact; its uid is empty when the vCard has none.
PersonRecord ReadPerson(EContact* contact);

// The label of a TEL attribute by its TYPE parameters.
NumberLabel LabelOfTypes(const QStringList& types);

}  // namespace addressbook
