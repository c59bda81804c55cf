// Writing our fields into a stored vCard in place.
#include "vcard_writer.h"

#include <QBuffer>
#include <QByteArray>
#include <vector>

#include "vcard_reader.h"

namespace addressbook {
namespace {

// Control characters never reach the names and numbers we write.
QByteArray Clean(const QString& text) {
  // Characters are removed, not replaced, so a line break between two words joins them. Surrogates
  // have a category of their own and pass, which keeps characters outside the BMP whole.
  QString clean;
  clean.reserve(text.size());
  for (const QChar c : text)
    if (c.category() != QChar::Other_Control) clean.append(c);
  return clean.toUtf8();
}

bool Named(EVCardAttribute* attribute, const char* name) {
  return g_ascii_strcasecmp(e_vcard_attribute_get_name(attribute), name) == 0;
}

// The result still belongs to the vCard and is dangling once that attribute is removed.
EVCardAttribute* FirstNamed(EVCard* vcard, const char* name) {
  for (GList* item = e_vcard_get_attributes(vcard); item != nullptr; item = item->next)
    if (Named(static_cast<EVCardAttribute*>(item->data), name)) return static_cast<EVCardAttribute*>(item->data);
  return nullptr;
}

QStringList Values(EVCardAttribute* attribute) {
  QStringList values;
  for (GList* value = e_vcard_attribute_get_values(attribute); value != nullptr; value = value->next)
    values.append(QString::fromUtf8(static_cast<const char*>(value->data)));
  return values;
}

// Only the values are exchanged; the attribute keeps its parameters and its place in the card.
void SetValues(EVCardAttribute* attribute, const QStringList& values) {
  e_vcard_attribute_remove_values(attribute);
  for (const QString& value : values) e_vcard_attribute_add_value(attribute, Clean(value).constData());
}

// Replaces the leading values of the attribute `name` (made when missing), keeping the parts after them.
void SetLeadingValues(EVCard* vcard, const char* name, const QStringList& leading, int parts) {
  // Only the first attribute of this name is changed; further ones stay as they are.
  EVCardAttribute* attribute = FirstNamed(vcard, name);
  if (attribute == nullptr) {
    attribute = e_vcard_attribute_new(nullptr, name);
    e_vcard_append_attribute(vcard, attribute);
  }
  // Copied out before SetValues removes the originals, then padded to `parts`. `leading` must not
  // be longer than `parts`, or the assignment below could run past the end. For N with 5 parts,
  // "Old;Ann;Mid" and leading {"New", "Ann"} give "New;Ann;Mid;;".
  QStringList values = Values(attribute);
  while (values.size() < parts) values.append(QString());
  for (qsizetype i = 0; i < leading.size(); ++i) values[i] = leading[i];
  SetValues(attribute, values);
}

void WriteNames(const PersonRecord& record, EVCard* vcard) {
  SetLeadingValues(vcard, EVC_N, {record.last_name, record.first_name}, 5);
  // trimmed() takes away the joining space when one of the two names is missing.
  const QString names = (record.first_name + ' ' + record.last_name).trimmed();
  // The organization becomes the display name for a company or when there is no personal name. A
  // company without an organization falls back to the personal names.
  const QString full =
      (record.company || names.isEmpty()) && !record.organization.isEmpty() ? record.organization : names;
  // All FN attributes go, with their parameters, and exactly one is put back, even when its text
  // is empty.
  e_vcard_remove_attributes(vcard, nullptr, EVC_FN);
  EVCardAttribute* fn = e_vcard_attribute_new(nullptr, EVC_FN);
  e_vcard_append_attribute_with_value(vcard, fn, Clean(full).constData());
  EVCardAttribute* org = FirstNamed(vcard, EVC_ORG);
  // An emptied organization removes ORG only if it has no further parts. "Org;Sales" becomes
  // ";Sales", so the department survives.
  if (org != nullptr && record.organization.isEmpty() && Values(org).size() <= 1) {
    e_vcard_remove_attribute(vcard, org);
  } else if (org != nullptr || !record.organization.isEmpty()) {
    SetLeadingValues(vcard, EVC_ORG, {record.organization}, 1);
  }
}

// A TEL or X-SIP attribute as it stands in the card, with the number the reader would make of it.
// The pointer is borrowed from the vCard and holds only until WriteNumbers removes the old
// attributes.
struct StoredNumber {
  EVCardAttribute* attribute;
  PersonNumber number;
  // Lets each stored attribute serve one number only, so two equal numbers in the record take two
  // different stored attributes.
  bool used = false;
};

// The caller owns the result until it appends it to a vCard. The label decides the kind: kSip
// gives an X-SIP without TYPE, the others a TEL.
EVCardAttribute* NewNumberAttribute(const PersonNumber& number) {
  if (number.label == NumberLabel::kSip) {
    EVCardAttribute* attribute = e_vcard_attribute_new(nullptr, EVC_X_SIP);
    e_vcard_attribute_add_value(attribute, Clean(number.value).constData());
    return attribute;
  }
  EVCardAttribute* attribute = e_vcard_attribute_new(nullptr, EVC_TEL);
  EVCardAttributeParam* type = e_vcard_attribute_param_new(EVC_TYPE);
  for (const QString& value : TypesOfLabel(number.label))
    e_vcard_attribute_param_add_value(type, value.toLatin1().constData());
  e_vcard_attribute_add_param(attribute, type);
  e_vcard_attribute_add_value(attribute, Clean(number.value).constData());
  return attribute;
}

// The numbers in the record's order; a stored one with the same text and label is kept with its parameters.
void WriteNumbers(const PersonRecord& record, EVCard* vcard) {
  // Works in three steps: note the stored numbers, build the new list from copies and fresh
  // attributes, then swap it in for the old ones. With A stored and B, A in the record, B is made
  // new and A follows it with its old parameters.
  std::vector<StoredNumber> stored;
  for (GList* item = e_vcard_get_attributes(vcard); item != nullptr; item = item->next) {
    auto* attribute = static_cast<EVCardAttribute*>(item->data);
    const bool sip = Named(attribute, EVC_X_SIP);
    if (!sip && !Named(attribute, EVC_TEL)) continue;
    QStringList types;
    for (GList* type = e_vcard_attribute_get_param(attribute, EVC_TYPE); type != nullptr; type = type->next)
      types.append(QString::fromUtf8(static_cast<const char*>(type->data)).toUpper());
    // The label must come from the reader's own rule. Otherwise an untouched number would not
    // match its stored attribute and would lose its extra parameters.
    const NumberLabel label = sip ? NumberLabel::kSip : LabelOfTypes(types);
    stored.push_back({attribute, {Values(attribute).value(0), label}});
  }
  GList* written = nullptr;
  for (const PersonNumber& number : record.numbers) {
    EVCardAttribute* attribute = nullptr;
    for (StoredNumber& old : stored) {
      // Text and label must both be equal, so a number whose label changed gets a new attribute.
      if (old.used || old.number.value != number.value || old.number.label != number.label) continue;
      old.used = true;
      // A copy, because the originals are freed by the removal below.
      attribute = e_vcard_attribute_copy(old.attribute);
      break;
    }
    written = g_list_prepend(written, attribute != nullptr ? attribute : NewNumberAttribute(number));
  }
  e_vcard_remove_attributes(vcard, nullptr, EVC_TEL);
  e_vcard_remove_attributes(vcard, nullptr, EVC_X_SIP);
  // Prepending built the list backwards; this restores the record's order.
  written = g_list_reverse(written);
  for (GList* item = written; item != nullptr; item = item->next)
    e_vcard_append_attribute(vcard, static_cast<EVCardAttribute*>(item->data));
  // Frees the list cells only; the attributes belong to the vCard now.
  g_list_free(written);
}

void WriteCategories(const PersonRecord& record, EVCard* vcard) {
  // However many CATEGORIES attributes were stored, one with all the names replaces them, and an
  // empty list leaves none.
  e_vcard_remove_attributes(vcard, nullptr, EVC_CATEGORIES);
  if (record.categories.isEmpty()) return;
  EVCardAttribute* categories = e_vcard_attribute_new(nullptr, EVC_CATEGORIES);
  for (const QString& name : record.categories) e_vcard_attribute_add_value(categories, name.toUtf8().constData());
  e_vcard_append_attribute(vcard, categories);
}

// Only the URL typed X-FACEBOOK is replaced; the others stay.
void WriteFacebook(const PersonRecord& record, EVCard* vcard) {
  // Matches are collected first, because removing an attribute during the walk would free the list
  // cell the loop stands on.
  GList* facebook = nullptr;
  for (GList* item = e_vcard_get_attributes(vcard); item != nullptr; item = item->next) {
    auto* attribute = static_cast<EVCardAttribute*>(item->data);
    if (Named(attribute, EVC_URL) && e_vcard_attribute_has_type(attribute, "X-FACEBOOK"))
      facebook = g_list_prepend(facebook, attribute);
  }
  for (GList* item = facebook; item != nullptr; item = item->next)
    e_vcard_remove_attribute(vcard, static_cast<EVCardAttribute*>(item->data));
  g_list_free(facebook);
  // Comes after the removal, so an empty value clears the stored link.
  if (record.facebook.isEmpty()) return;
  EVCardAttribute* url = e_vcard_attribute_new(nullptr, EVC_URL);
  e_vcard_attribute_add_param_with_value(url, e_vcard_attribute_param_new(EVC_TYPE), "X-FACEBOOK");
  e_vcard_append_attribute_with_value(vcard, url, record.facebook.toUtf8().constData());
}

void WritePhoto(const QImage& image, EContact* contact) {
  if (image.isNull()) {
    // A null image means no picture: the stored PHOTO is removed.
    e_contact_set(contact, E_CONTACT_PHOTO, nullptr);
    return;
  }
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  EContactPhoto photo{};
  photo.type = E_CONTACT_PHOTO_TYPE_INLINED;
  QByteArray mime("image/png");
  // The photo struct only points into `mime` and `png`, so both must stay alive and unchanged
  // until e_contact_set returns.
  photo.data.inlined.mime_type = mime.data();
  photo.data.inlined.data = reinterpret_cast<guchar*>(png.data());
  photo.data.inlined.length = static_cast<gsize>(png.size());
  e_contact_set(contact, E_CONTACT_PHOTO, &photo);
}

}  // namespace

// The counterpart of LabelOfTypes: every label except kSip reads back as itself. {"VOICE"} matches
// none of the reader's tests and so returns as kOther, and {"HOME", "VOICE"} returns as kHome.
QStringList TypesOfLabel(NumberLabel label) {
  switch (label) {
    case NumberLabel::kWork:
      return {"WORK", "VOICE"};
    case NumberLabel::kHome:
      return {"HOME", "VOICE"};
    case NumberLabel::kMobile:
      return {"CELL"};
    case NumberLabel::kMain:
      return {"PREF"};
    case NumberLabel::kHomeFax:
      return {"HOME", "FAX"};
    case NumberLabel::kWorkFax:
      return {"WORK", "FAX"};
    case NumberLabel::kPager:
      return {"PAGER"};
    case NumberLabel::kOther:
      return {"VOICE"};
    case NumberLabel::kSip:
      return {};
  }
  return {};
}

// Nickname, e-mail addresses and the company flag are not written, so changing them in the record
// leaves their attributes alone; the flag only steers the choice of FN. Without `with_photo` a
// stored PHOTO stays, whatever record.photo holds.
void WritePerson(const PersonRecord& record, bool with_photo, EContact* contact) {
  EVCard* vcard = E_VCARD(contact);
  WriteNames(record, vcard);
  WriteNumbers(record, vcard);
  WriteCategories(record, vcard);
  WriteFacebook(record, vcard);
  if (with_photo) WritePhoto(record.photo, contact);
}

}  // namespace addressbook
