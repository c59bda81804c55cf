// NLine(_overload): a pending line shows the call that waits on it longest; messages stay off an Off line, and a
// countdown clears one.
#include "phone/line_keys.h"
#include "phone/nline.h"
#include "support/notice_texts.h"

namespace phone {

QVariant NLine::valueForKey(const QString& key) const {
  const NLine* ringing = iState == LnStatePending ? RingingLine() : nullptr;
  if (ringing != nullptr) {
    if (key == line_key::kStatus) return platform::TextFor(NoticeTexts(), "MWRingX").arg(ringing->Id());
    if (key == line_key::kName1 || key == line_key::kName2 || key == line_key::kInternal ||
        key == line_key::kInternalAlign)
      return ringing->valueForKey(key);
  }
  return keys_.value(key);
}

void NLine::setMsg(const QString& text) {
  if (iState == LnStateOff) return;
  setValue(text, line_key::kMsg);
}

void NLine::SetTimeToClear(int seconds) {
  iClearTimerTime = seconds;
  if (seconds >= 0) emit clearCountdownStarted();
}

}  // namespace phone
