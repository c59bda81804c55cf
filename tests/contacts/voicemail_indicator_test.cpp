// The voicemail indicator from message-summary bodies: the waiting value in any case, a missing value counting as
// waiting, the tool tip only from a "Voice-Message:" line that does not follow at once, cut and shown literally, and
// dock state 2 following the flag.
#include "contacts/voicemail_indicator.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class DockStates : public phone::HistoryWindow {
 public:
  void AddDockState(int bit) override { states.append(bit); }
  void RemoveDockState(int bit) override { states.append(-bit); }
  void CallAnyServer(const QString&, const QString&) override {}
  void CallTheNumber(const QString&, const QString&) override {}
  QList<int> states;
};

TEST(VoicemailIndicator, WaitingFlagAndToolTipFollowTheBody) {
  struct Case {
    QByteArray body;
    bool waiting;
    QString tool_tip;  // after the body, starting from "old"
  };
  const std::vector<Case> cases{
      {"Messages-Waiting: yes\r\nMessage-Account: sip:vm@x\r\nVoice-Message: 2/8 (0/2)\r\n", true,
       "Voice-Message: 2/8 (0/2)"},
      {"messages-waiting: YES\r\n", true, "old"},
      {"Messages-Waiting: no\r\nMessage-Account: sip:vm@x\r\nVoice-Message: 0/0\r\n", false, "Voice-Message: 0/0"},
      {"Messages-Waiting:", true, "old"},                                // no value: waiting
      {"Message-Account: sip:vm@x\r\n", true, "old"},                    // no header: waiting
      {"Messages-Waiting: yes\r\nVoice-Message: 3/3\r\n", true, "old"},  // right after the value: kept
      {"Messages-Waiting: yes\r\nA: 1\r\nVoice-Message: <b>x</b>\r\n", true, "Voice-Message: &lt;b&gt;x&lt;/b&gt;"},
      {"Messages-Waiting: yes\r\nA: 1\r\nVoice-Message: " + QByteArray(100, '9') + "\r\n", true,
       "Voice-Message: " + QString(64 - 15, '9')},
  };
  for (const Case& c : cases) {
    DockStates dock;
    contacts::VoicemailIndicator indicator(&dock);
    indicator.Show("Messages-Waiting: yes\r\nA: 1\r\nVoice-Message: old\r\n");
    ASSERT_EQ(indicator.ToolTip(), "Voice-Message: old");
    indicator.Show(c.body);
    EXPECT_EQ(indicator.Waiting(), c.waiting) << c.body.toStdString();
    EXPECT_EQ(indicator.ToolTip(), c.tool_tip == "old" ? "Voice-Message: old" : c.tool_tip) << c.body.toStdString();
    EXPECT_EQ(dock.states, QList<int>({2, c.waiting ? 2 : -2})) << c.body.toStdString();
  }
}

TEST(VoicemailIndicator, AnEmptyBodyChangesNothing) {
  DockStates dock;
  contacts::VoicemailIndicator indicator(&dock);
  indicator.Show("Messages-Waiting: no\r\n");
  indicator.Show({});
  EXPECT_FALSE(indicator.Waiting());
  EXPECT_EQ(dock.states, QList<int>({-2}));
}

}  // namespace
