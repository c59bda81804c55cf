// NLine0: the status line's texts for registering and idle.
#include "phone/nline0.h"

#include "phone/line_keys.h"
#include "support/notice_texts.h"

namespace phone {

NLine0::NLine0(const LineServices& services, QObject* parent) : NLine(0, services, parent) {}

bool NLine0::SetState(int state, const ServerPtr& server) {
  // NLine::SetState also returns true for an unchanged state, so without this check the texts
  // would be written again.
  if (state == State()) return true;
  if (!NLine::SetState(state, server)) return false;
  if (state == LnStateCalling) {
    set_status(platform::TextFor(NoticeTexts(), "MWConn"), LineColour::Amber);
    const QString address = server != nullptr ? server->text("address") : QString();
    setValue(platform::TextFor(NoticeTexts(), "MWConnSrv").arg(address), line_key::kMsg);
  } else if (state == LnStateOff || state == LnStateReady) {
    setValue(QString(), line_key::kMsg);
    SetIdleStatus();
  }
  return true;
}

void NLine0::LoggingChangeNotification() {
  SetState(logged_servers().isEmpty() ? LnStateOff : LnStateReady, ServerPtr());
}

}  // namespace phone
