// The voicemail indicator from a peer's message-summary NOTIFY: whether messages wait (the button shown and dock
// state 2) and the button's tool tip, as plain text.
//
// Main thread. The window seam stays the caller's and must outlive this object; it may be null.
#pragma once

#include <QObject>
#include <QString>
#include <optional>

#include "phone/history_seams.h"

namespace contacts {

// What a message-summary body says: whether messages wait (a missing or unreadable value counts as waiting) and the
// "Voice-Message:" line, when one stands after the waiting value, cut to 64 bytes.
struct MessageSummary {
  bool waiting = true;
  std::optional<QString> voice_message;
};
MessageSummary ParseMessageSummary(const QByteArray& body);

class VoicemailIndicator : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool waiting READ Waiting NOTIFY changed)
  Q_PROPERTY(QString toolTip READ ToolTip NOTIFY changed)

 public:
  static constexpr int kVoicemailDockBit = 2;

  explicit VoicemailIndicator(phone::HistoryWindow* window, QObject* parent = nullptr);

  // A summary body; an empty one changes nothing.
  void Show(const QByteArray& body);
  bool Waiting() const { return waiting_; }
  // Escaped, so that a tool tip shows the peer's text literally.
  QString ToolTip() const { return tool_tip_; }

 signals:
  void changed();

 private:
  phone::HistoryWindow* window_;
  bool waiting_ = false;
  QString tool_tip_;
};

}  // namespace contacts
