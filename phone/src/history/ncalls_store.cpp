// NCalls: the three lists in the user default `Calls`; keys this program does not know are kept.
#include "phone/ncalls.h"
#include "platform/app_help.h"
#include "platform/user_defaults.h"

namespace phone {

namespace {

const QString kCalls = QStringLiteral("Calls");
const QString kCurrTab = QStringLiteral("CurrTab");
const std::array<QString, 3> kListKeys = {QStringLiteral("Dialled"), QStringLiteral("Answered"),
                                          QStringLiteral("Missed")};

// SetPropertyValue:calls:: one row per dictionary of the stored array; other elements are skipped.
QList<RowPtr> rows_from(const QVariant& stored) {
  QList<RowPtr> rows;
  for (const QVariant& element : stored.toList()) {
    if (element.metaType().id() == QMetaType::QVariantMap) rows.append(NCRow::FromPropertyValue(element.toMap()));
  }
  return rows;
}

QVariantList stored_form(const QList<RowPtr>& rows) {
  QVariantList stored;
  for (const RowPtr& row : rows) stored.append(row->PropertyValue());
  return stored;
}

}  // namespace

void NCalls::Load() {
  const QVariantMap stored = defaults_.dictionary(kCalls);
  for (int type = Missed; type >= Dialled; --type) Model(type).reset(rows_from(stored.value(kListKeys[type])));
  const qint64 shown = platform::NAppHelp::GetIntFromPrefsOrSetDef(stored, kCurrTab, Dialled);
  iCurrentType = shown > Dialled && shown <= Missed ? static_cast<int>(shown) : Dialled;
  selected_row_ = -1;
}

bool NCalls::Save() {
  QVariantMap stored = defaults_.dictionary(kCalls);
  for (int type = Dialled; type <= Missed; ++type) stored.insert(kListKeys[type], stored_form(Rows(type)));
  stored.insert(kCurrTab, iCurrentType);
  return defaults_.set(kCalls, stored);
}

}  // namespace phone
