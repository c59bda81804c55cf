// NLine(_overload): a pending line shows the call that waits on it longest; messages stay off an Off line, and a
// countdown clears one.
#include "phone/nline.h"
#include "support/notice_texts.h"

namespace phone {

QVariant NLine::valueForKey(const QString& key) const {
  const NLine* ringing = iState == LnStatePending ? RingingLine() : nullptr;
  if (ringing != nullptr) {
    if (key == QLatin1String("status")) return localized("MWRingX").arg(ringing->Id());
    if (key == QLatin1String("name1") || key == QLatin1String("name2") || key == QLatin1String("internal") ||
        key == QLatin1String("internalAlign"))
      return ringing->valueForKey(key);
  }
  return keys_.value(key);
}

void NLine::setMsg(const QString& text) {
  if (iState == LnStateOff) return;
  setValue(text, QStringLiteral("msg"));
}

void NLine::SetTimeToClear(int seconds) {
  iClearTimerTime = seconds;
  if (seconds >= 0) emit clearCountdownStarted();
}

}  // namespace phone
