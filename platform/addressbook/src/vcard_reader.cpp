// Reading an EContact's vCard attributes into our record.
#include "vcard_reader.h"

#include "log.h"
#include "photo_reader.h"

namespace addressbook {
namespace {

// Invalid UTF-8 becomes U+FFFD.
QString Text(const char* utf8) { return utf8 != nullptr ? QString::fromUtf8(utf8) : QString(); }

// The GList belongs to the attribute, so it is walked and not freed. A null entry becomes a null
// string instead of being skipped, which keeps the positions that N relies on.
QStringList Values(EVCardAttribute* attribute) {
  QStringList values;
  for (GList* value = e_vcard_attribute_get_values(attribute); value != nullptr; value = value->next)
    values.append(Text(static_cast<const char*>(value->data)));
  return values;
}

QString FirstValue(EVCardAttribute* attribute) {
  const GList* values = e_vcard_attribute_get_values(attribute);
  return values != nullptr ? Text(static_cast<const char*>(values->data)) : QString();
}

// Upper-cased so that callers can compare with upper-case literals: "type=home" and "TYPE=HOME"
// both give "HOME".
QStringList Types(EVCardAttribute* attribute) {
  QStringList types;
  for (GList* type = e_vcard_attribute_get_param(attribute, EVC_TYPE); type != nullptr; type = type->next)
    types.append(Text(static_cast<const char*>(type->data)).toUpper());
  return types;
}

bool Named(EVCardAttribute* attribute, const char* name) {
  return g_ascii_strcasecmp(e_vcard_attribute_get_name(attribute), name) == 0;
}

// What has to be carried from one attribute to the next while a vCard is read: the record so far,
// and two facts about it that the record has no field for.
struct Reading {
  PersonRecord record;
  int numbers_dropped = 0;
  // Tells an address marked as preferred from the first address standing in for one.
  bool has_preferred_email = false;
};

// TEL and X-SIP share one limit, and a number past it is dropped whole, not cut. The length is
// counted in UTF-8 bytes, so a non-ASCII character counts for more than one.
void ReadNumber(EVCardAttribute* attribute, NumberLabel label, Reading& reading) {
  const QString value = FirstValue(attribute);
  if (reading.record.numbers.size() >= kMaxNumbers || value.toUtf8().size() > kMaxNumberBytes) {
    ++reading.numbers_dropped;
    return;
  }
  reading.record.numbers.append({value, label});
}

void ReadEmail(EVCardAttribute* attribute, Reading& reading) {
  const QString value = FirstValue(attribute);
  reading.record.emails.append(value);
  // The mark can be a TYPE value (TYPE=PREF) or a parameter of its own (PREF=1). The parameter's
  // number is not weighed, only its presence.
  const bool preferred = Types(attribute).contains("PREF") || e_vcard_attribute_get_param(attribute, "PREF");
  // The first marked address wins, and until one comes the first address stands in. With a, b
  // (PREF), c (PREF), the preferred address is a, then b, and stays b.
  if (preferred && !reading.has_preferred_email) {
    reading.record.preferred_email = value;
    reading.has_preferred_email = true;
  } else if (reading.record.emails.size() == 1) {
    reading.record.preferred_email = value;
  }
}

void ReadCategories(EVCardAttribute* attribute, PersonRecord& record) {
  for (const QString& name : Values(attribute)) {
    const qsizetype bytes = name.toUtf8().size();
    // The duplicate test is case-sensitive and spans all CATEGORIES attributes of the card, so
    // "Family" and "family" are both kept.
    if (bytes == 0 || bytes > kMaxCategoryBytes || record.categories.contains(name)) continue;
    record.categories.append(name);
  }
}

// Called once per attribute in the card's order, so a repeated UID, NICKNAME or ORG leaves its
// last value in the record. Names that match no branch are ignored.
void ReadAttribute(EVCardAttribute* attribute, Reading& reading) {
  PersonRecord& record = reading.record;
  if (Named(attribute, EVC_UID)) {
    record.uid = FirstValue(attribute);
  } else if (Named(attribute, EVC_N)) {
    // N lists the family name first. value() gives an empty string past the end, so a short N is
    // fine, and an empty part does not erase a name read earlier.
    const QStringList parts = Values(attribute);
    if (!parts.value(0).isEmpty()) record.last_name = parts.value(0);
    if (!parts.value(1).isEmpty()) record.first_name = parts.value(1);
  } else if (Named(attribute, EVC_NICKNAME)) {
    record.nickname = FirstValue(attribute);
  } else if (Named(attribute, EVC_ORG)) {
    record.organization = FirstValue(attribute);
  } else if (Named(attribute, "KIND")) {
    // Either this or X-ABShowAs can turn the flag on, and no later attribute turns it off again.
    record.company = record.company || FirstValue(attribute).compare("org", Qt::CaseInsensitive) == 0;
  } else if (Named(attribute, "X-ABShowAs")) {
    record.company = record.company || FirstValue(attribute).compare("COMPANY", Qt::CaseInsensitive) == 0;
  } else if (Named(attribute, EVC_TEL)) {
    ReadNumber(attribute, LabelOfTypes(Types(attribute)), reading);
  } else if (Named(attribute, EVC_X_SIP)) {
    ReadNumber(attribute, NumberLabel::kSip, reading);
  } else if (Named(attribute, EVC_EMAIL)) {
    ReadEmail(attribute, reading);
  } else if (Named(attribute, EVC_URL)) {
    const QString url = FirstValue(attribute);
    record.urls.append(url);
    // The first URL typed X-FACEBOOK is taken, and it stays in urls as well.
    if (record.facebook.isNull() && Types(attribute).contains("X-FACEBOOK")) record.facebook = url;
  } else if (Named(attribute, EVC_CATEGORIES)) {
    ReadCategories(attribute, record);
  }
}

}  // namespace

// The order of the tests decides when several types are present. FAX goes first because HOME and
// WORK only refine it; CELL precedes WORK, so {"CELL", "WORK"} is kMobile; PREF counts only when
// nothing more specific is there. The comparison is case-sensitive, so the types must be
// upper-case already.
NumberLabel LabelOfTypes(const QStringList& types) {
  const auto has = [&types](const char* type) { return types.contains(QLatin1String(type)); };
  if (has("FAX")) {
    if (has("HOME")) return NumberLabel::kHomeFax;
    if (has("WORK")) return NumberLabel::kWorkFax;
    return NumberLabel::kOther;
  }
  if (has("CELL")) return NumberLabel::kMobile;
  if (has("PAGER")) return NumberLabel::kPager;
  if (has("WORK")) return NumberLabel::kWork;
  if (has("HOME")) return NumberLabel::kHome;
  if (has("PREF")) return NumberLabel::kMain;
  return NumberLabel::kOther;
}

PersonRecord ReadPerson(EContact* contact) {
  Reading reading;
  for (GList* item = e_vcard_get_attributes(E_VCARD(contact)); item != nullptr; item = item->next)
    ReadAttribute(static_cast<EVCardAttribute*>(item->data), reading);
  // Logged after the loop, since the UID may stand behind the numbers in the card. The photo is
  // read last for the same reason: its log line names the UID too.
  if (reading.numbers_dropped > 0)
    qCWarning(lcAddressBook) << "contact" << reading.record.uid << ": dropped" << reading.numbers_dropped
                             << "numbers past the" << kMaxNumbers << "th or over" << kMaxNumberBytes << "bytes";
  reading.record.photo = ReadPhoto(contact, reading.record.uid);
  return reading.record;
}

}  // namespace addressbook
