// The label key table.
#include "contacts/number_labels.h"

#include <array>
#include <utility>

namespace contacts {
namespace {

using addressbook::NumberLabel;

// Ties a label to the text kept in a row and to its icon name.
struct LabelEntry {
  NumberLabel label;
  const char* text;
  const char* icon;
};

// Texts must stay unique, or LabelOfText could not undo LabelText; icons may repeat. "SIP" is also
// compared as a literal in ContactNames and ContactPresence, so changing it here alone would stop
// them finding SIP numbers. A further entry needs the array size raised.
constexpr std::array<LabelEntry, 9> kLabels = {{{NumberLabel::kWork, "work", "cvwork"},
                                                {NumberLabel::kHome, "home", "cvhome"},
                                                {NumberLabel::kMobile, "mobile", "cvmobile"},
                                                {NumberLabel::kMain, "main", "cvphone"},
                                                {NumberLabel::kHomeFax, "home fax", "cvfax"},
                                                {NumberLabel::kWorkFax, "work fax", "cvfax"},
                                                {NumberLabel::kPager, "pager", "cvpager"},
                                                {NumberLabel::kOther, "other", "cvphone"},
                                                {NumberLabel::kSip, "SIP", "cvsip"}}};

}  // namespace

QString LabelText(NumberLabel label) {
  for (const LabelEntry& entry : kLabels)
    if (entry.label == label) return entry.text;
  return "other";
}

// The match is exact and respects case: "work" gives kWork, while "Work" or a label of the user's
// own gives kOther.
NumberLabel LabelOfText(const QString& text) {
  for (const LabelEntry& entry : kLabels)
    if (text == QLatin1String(entry.text)) return entry.label;
  return NumberLabel::kOther;
}

// A label outside the table gets the general phone icon, the same one that "main" and "other" use.
QString LabelToIcon(const QString& label) {
  for (const LabelEntry& entry : kLabels)
    if (label == QLatin1String(entry.text)) return entry.icon;
  return "cvphone";
}

}  // namespace contacts
