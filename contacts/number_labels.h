// The texts of the number labels (the list's and the editor's) and their icons. Pure functions; any thread.
#pragma once

#include <QString>

#include "platform/addressbook/person_record.h"

namespace contacts {

// "work", "home", "mobile", "main", "home fax", "work fax", "pager", "other", "SIP".
QString LabelText(addressbook::NumberLabel label);
// The label of a text; any text that is no label's is "other".
addressbook::NumberLabel LabelOfText(const QString& text);
// The image name of a label (LabelToIcon:): "cvwork", "cvhome", "cvmobile", "cvphone", "cvfax", "cvpager", "cvsip".
QString LabelToIcon(const QString& label);

}  // namespace contacts
