// NLines: the lines, their lookups, the clear timer and what the SIP manager asks of them.
#include "phone/nlines.h"

#include "phone/line_keys.h"
#include "support/notice_texts.h"

namespace phone {

namespace {

// Owns the six lines and answers questions about them by slot, with slot 0 as the status line and
// 1 to 5 as the lines for calls. The lines are built first, the model works on plain pointers to
// them and the selection works on the model, so a slot number is also a row number. Changes of
// selection go to selection_changed, and notifications about accounts refresh the idle lines. The
// clear timer runs only while some line counts down.
NLine0* sLine0 = nullptr;  // main thread only

// Ringing, Calling and Pending do not count; callers that want them test for them separately.
bool has_call(const NLine& line) {
  const int state = line.State();
  return state == LnStateConnected || state == LnStateHolded || state == LnStateHolded2;
}

std::array<std::unique_ptr<NLine>, 6> make_lines(const LineServices& services) {
  std::array<std::unique_ptr<NLine>, 6> lines;
  lines[0] = std::make_unique<NLine0>(services);
  for (int slot = 1; slot < 6; ++slot) lines[static_cast<size_t>(slot)] = std::make_unique<NLine>(slot, services);
  return lines;
}

// The pointers own nothing and follow the slot order, which makes row and slot the same number.
QList<NLine*> pointers_to(const std::array<std::unique_ptr<NLine>, 6>& lines) {
  QList<NLine*> pointers;
  for (const auto& line : lines) pointers.append(line.get());
  return pointers;
}

}  // namespace

NLines::NLines(LineServices services, NCalls* calls, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      iCalls(calls),
      lineArray_(make_lines(services_)),
      model_(pointers_to(lineArray_)),
      selection_(&model_) {
  // The cast holds because make_lines puts an NLine0 into slot 0.
  line0_ = static_cast<NLine0*>(lineArray_[0].get());
  sLine0 = line0_;
  selection_.select(model_.index(0), QItemSelectionModel::ClearAndSelect);
  if (services_.manager != nullptr) {
    services_.manager->RegisterForLoggingChangeNotification(line0_);
    services_.manager->RegisterForLoggingChangeNotification(this);
  }
  // Ticks only while a message waits to be cleared, so that the lines at rest wake nobody.
  clear_timer_.setInterval(1000);
  connect(&clear_timer_, &QTimer::timeout, this, &NLines::ClearTimer);
  for (const auto& each : lineArray_)
    connect(each.get(), &NLine::clearCountdownStarted, this, [this] {
      // Starting a running timer would begin its second anew and delay the countdowns of other
      // lines.
      if (!clear_timer_.isActive()) clear_timer_.start();
    });
  connect(&selection_, &QItemSelectionModel::selectionChanged, this, &NLines::selection_changed);
  for (int slot = 1; slot < 6; ++slot) {
    NLine* observed = line(slot);
    connect(observed, &NLine::keyChanged, this, [this, observed](const QString& key) {
      // Call times reach the conference view only while conference mode is on.
      if (iConference && key == line_key::kTime) PropagateTime(observed->text(key), *observed);
    });
  }
}

NLines::~NLines() {
  // Keeps selection_changed from being called while the members it uses are being destroyed.
  disconnect(&selection_, nullptr, this, nullptr);
  if (sLine0 == line0_) sLine0 = nullptr;
}

NLine0* NLines::CurrentLine0() { return sLine0; }

bool NLines::logged_in() const { return services_.manager != nullptr && !services_.manager->LoggedServers().isEmpty(); }

QString NLines::GetImageForLineButton(LineButton& button) {
  const int tag = button.tag();
  // A tag outside 0 to 5 has no line to attach to, but still gets an image name back.
  if (tag >= 0 && tag <= 5) line(tag)->SetButton(&button);
  return QStringLiteral("L%1S1").arg(tag);
}

NLine* NLines::GetTransferTargetLine() const {
  for (const auto& candidate : lineArray_) {
    if (candidate->valueForKey(line_key::kTransferTargetLine).toBool()) return candidate.get();
  }
  return nullptr;
}

NLine* NLines::GetTransferLine() const {
  for (const auto& candidate : lineArray_) {
    if (candidate->valueForKey(line_key::kTransferLine).toBool()) return candidate.get();
  }
  return nullptr;
}

int NLines::NumberOfCalls() const {
  int calls = 0;
  for (int slot = 1; slot < 6; ++slot) {
    const int state = line(slot)->State();
    // An outgoing call in state Calling is not counted until it is connected.
    if (state == LnStateRinging || state == LnStatePending || has_call(*line(slot))) ++calls;
  }
  return calls;
}

bool NLines::AnyLineIsBusy() const {
  for (int slot = 1; slot < 6; ++slot) {
    if (line(slot)->IsBusy()) return true;
  }
  return false;
}

// A negative count means that no countdown runs. The message is cleared on the tick that finds the
// count at 0, and the timer stops once no line has a count left.
void NLines::ClearTimer() {
  bool counting = false;
  for (const auto& each : lineArray_) {
    if (each->TimeToClear() < 0) continue;
    // setValue is used because setMsg ignores a line that is Off.
    if (each->TimeToClear() == 0) each->setValue(QString(), line_key::kMsg);
    each->DecreaseTimeToClear();
    counting = counting || each->TimeToClear() >= 0;
  }
  if (!counting) clear_timer_.stop();
}

NLine* NLines::GetFreeLine() {
  for (int slot = 1; slot < 6; ++slot) {
    NLine* free = line(slot);
    if (free->State() != LnStateOff) continue;
    if (line0_->Server() != nullptr) free->SetServerIfLogged(line0_->Server()->identifier(), false);
    return free;
  }
  return nullptr;
}

// Prefers a selected line that waits for the user, lowest slot first, and otherwise selects a free
// one.
NLine* NLines::GetDialLine() {
  for (int slot : SelectedLines()) {
    if (slot > 0 && line(slot)->IsWaitingForUser()) return line(slot);
  }
  NLine* free = GetFreeLine();
  if (free == nullptr) return nullptr;
  SelectLine(*free);
  // A line still Off cannot dial, so null is returned if selecting it did not make it Ready.
  return free->canDial() ? free : nullptr;
}

// Looks among held lines and selected connected ones for the call whose kRefUser and kRefHost
// occur in the text. If several match, the highest slot wins.
NLine* NLines::GetReferLine(const QString& referred_by) const {
  if (referred_by.isEmpty()) return nullptr;
  NLine* found = nullptr;
  for (int slot = 1; slot < 6; ++slot) {
    NLine* candidate = line(slot);
    const int state = candidate->State();
    if (state != LnStateHolded && !(state == LnStateConnected && is_selected(slot))) continue;
    const QString user = candidate->text(line_key::kRefUser);
    const qsizetype user_at = user.isEmpty() ? -1 : referred_by.indexOf(user);
    if (user_at < 0) continue;
    const qsizetype host_at = referred_by.indexOf(candidate->text(line_key::kRefHost));
    // The host must begin at least one character after the end of the user. In "sip:100@host" the
    // user "100" is at 4, so the host may start at 4 + 3 + 1 = 8, which it does.
    if (host_at >= user_at + user.size() + 1) found = candidate;
  }
  return found;
}

void NLines::Release() {
  for (int slot = 1; slot < 6; ++slot) {
    if (has_call(*line(slot)) && services_.manager != nullptr) services_.manager->HangUpLine(*line(slot));
  }
}

QList<CallLine*> NLines::lineArray() {
  QList<CallLine*> lines;
  for (const auto& each : lineArray_) lines.append(each.get());
  return lines;
}

CallLine* NLines::LineForServer(const NServer& server) {
  for (int slot = 1; slot < 6; ++slot) {
    const ServerPtr& account = line(slot)->Server();
    if (account != nullptr && account->isEqualTo(server)) return line(slot);
  }
  return nullptr;
}

void NLines::UpdateCurrentServer() {
  // Key 0 keeps each account that is still logged and gives the first logged one to the other
  // lines.
  for (const auto& each : lineArray_) each->ChangeServer(0, false);
}

void NLines::LoggingChangeNotification() {
  for (const auto& each : lineArray_) {
    if (each->Id() != 0 && !each->IsWaitingForUser()) continue;
    each->ChangeServer(0, true);
    // ChangeServer does nothing when no account is logged, so the status is written here as well.
    each->SetIdleStatus();
  }
}

void NLines::RegisteringStartedNotification(const ServerPtr& server, int waiting) {
  const bool shown = waiting > 0;
  if (connection_image_ != shown) {
    connection_image_ = shown;
    emit connectionImageChanged(shown);
  }
  if (shown && !logged_in()) line0_->SetState(LnStateCalling, server);
}

void NLines::ShowNetWait() {
  line0_->setValue(platform::TextFor(NoticeTexts(), "NetWait"), line_key::kStatus);
  line0_->setValue(static_cast<int>(LineColour::Amber), line_key::kStatusColor);
}

}  // namespace phone
