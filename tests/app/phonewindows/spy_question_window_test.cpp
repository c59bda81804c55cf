// The watcher question window under Xvfb, through the real NSpyDetector queue.
//
// Scenarios: the question and title carry the watcher's texts as plain text; the window rests at alpha 0.9 and is
// opaque while the pointer is over it; Allow adds the contact and answers allowed, Block answers blocked; two
// watchers are asked in turn, the second window only after the first answer.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "app/PhoneWindows/nspy_question_window.h"
#include "app/Widgets/named_image.h"
#include "app/Widgets/view_tag.h"
#include "gui_wait.h"
#include "phone/nspy_detector.h"
#include "presence_stand_ins.h"
#include "saved_picture.h"

namespace phone {
namespace {

// The detector's queue and its links to the address book and the question window are static, so
// each test connects its own book_ and window_ and disconnects them afterwards. A question goes in
// through detected(), is shown by window_, and its answer lands in answers_.
class QuestionWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    app::SetPicturesFolder(QStringLiteral(TVX_PICTURES_DIR));
    NSpyDetector::SetAddrBook(&book_);
    NSpyDetector::SetQuestions(&window_);
    NSpyDetector::SetPreferences(nullptr, nullptr);
  }
  // The order matters. Open questions are answered first, while the book and the window are still
  // connected: the queue outlives the fixture, and a callback left in it would write to an
  // answers_ that is gone. Then the links are cut before the members they point to are destroyed,
  // and the closed windows are deleted last.
  void TearDown() override {
    while (!NSpyDetector::Queue().empty()) NSpyDetector::Queue().front()->Action(NSpyDetector::kAllowTag);
    NSpyDetector::SetQuestions(nullptr);
    NSpyDetector::SetAddrBook(nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  int detected(const char* user, const char* host, const char* name, int did) {
    // The number handed in as `did` is expected back as `answered`, so a test can tell which
    // watcher an answer belongs to.
    return NSpyDetector::DetectedSpy(user, host, name, did, [this](bool allowed, int answered) {
      answers_.append({allowed, answered});
    });
  }
  // An ASSERT here leaves only this helper, and the calling test goes on. Callers therefore check
  // the result themselves.
  void press(int tag) {
    ASSERT_NE(window_.shown(), nullptr);
    auto* button = qobject_cast<QPushButton*>(app::viewWithTag(window_.shown(), tag));
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    // Deletes the answered window at once, so the caller sees either the next question or none.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  phone_test::BookStandIn book_;
  NSpyQuestionWindow window_;
  QList<std::pair<bool, int>> answers_;
};

TEST_F(QuestionWindow, ShowsTheWatchersTextsAsPlainText) {
  // The name arrives in quotation marks, which the message drops, while the tags in the name and
  // the host stay as literal text.
  EXPECT_EQ(detected("zed", "<i>evil</i>.test", "\"<b>Zed</b>\"", 7), NSpyDetector::kAsked);
  NSpyQuestion* shown = window_.shown();
  ASSERT_NE(shown, nullptr);
  ASSERT_TRUE(app_test::wait_until([&] { return shown->isVisible(); }));
  EXPECT_EQ(shown->message(), QStringLiteral("<b>Zed</b> would like to see your presence. Allow?"));
  EXPECT_EQ(shown->windowTitle(), QStringLiteral("Presence request on <i>evil</i>.test"));
  // Checked on each label because a QLabel left at its default format would render these tags
  // instead of showing them.
  for (auto* label : shown->findChildren<QLabel*>()) EXPECT_EQ(label->textFormat(), Qt::PlainText);
  const QImage picture = phone_test::saved_picture(*shown, QStringLiteral("spy_question_window.png"));
  ASSERT_FALSE(picture.isNull());
  // The background picture is drawn behind the texts, the question over it and both buttons on it.
  EXPECT_EQ(picture.pixelColor(picture.width() / 2, 6).name(), QStringLiteral("#2f353d"));
  auto* question = shown->findChild<QLabel*>(QStringLiteral("iMessage"));
  ASSERT_NE(question, nullptr);
  EXPECT_FALSE(phone_test::uniform(picture, phone_test::area_of(*shown, *question)));
  for (int tag : {NSpyDetector::kAllowTag, NSpyDetector::kBlockTag}) {
    QWidget* button = app::viewWithTag(shown, tag);
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(phone_test::uniform(picture, phone_test::area_of(*shown, *button))) << tag;
  }
}

TEST_F(QuestionWindow, IsOpaqueOnlyWhileThePointerIsOver) {
  detected("zed", "tvx.test", "Zed", 1);
  NSpyQuestion* shown = window_.shown();
  ASSERT_NE(shown, nullptr);
  // Qt keeps a window's opacity in steps of 1/255, so 0.9 comes back as about 0.898; hence the
  // tolerance.
  EXPECT_NEAR(shown->windowOpacity(), NSpyQuestion::kRestingAlpha, 0.01);
  // The enter and leave events are sent by hand, so the result does not depend on where the
  // pointer is.
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QCoreApplication::sendEvent(shown, &enter);
  EXPECT_NEAR(shown->windowOpacity(), NSpyQuestion::kHoverAlpha, 0.01);
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(shown, &leave);
  EXPECT_NEAR(shown->windowOpacity(), NSpyQuestion::kRestingAlpha, 0.01);
}

TEST_F(QuestionWindow, ButtonsAnswerAndTheNextQuestionFollows) {
  EXPECT_EQ(detected("zed", "tvx.test", "Zed", 1), NSpyDetector::kAsked);
  EXPECT_EQ(detected("amy", "", "Amy", 2), NSpyDetector::kAsked);
  // Both questions wait in the queue, but only the first is on screen: the shown one stays queued
  // until it is answered.
  EXPECT_EQ(NSpyDetector::Queue().size(), 2u);
  EXPECT_EQ(window_.shown()->message(), QStringLiteral("Zed would like to see your presence. Allow?"));

  press(NSpyDetector::kBlockTag);
  EXPECT_EQ(answers_, (QList<std::pair<bool, int>>{{false, 1}}));
  // Blocking answers the watcher without touching the address book; only the Allow below adds a
  // contact.
  EXPECT_TRUE(book_.added.isEmpty());
  ASSERT_NE(window_.shown(), nullptr);
  EXPECT_EQ(window_.shown()->message(), QStringLiteral("Amy would like to see your presence. Allow?"));

  press(NSpyDetector::kAllowTag);
  EXPECT_EQ(answers_, (QList<std::pair<bool, int>>{{false, 1}, {true, 2}}));
  ASSERT_EQ(book_.added.size(), 1);
  EXPECT_EQ(book_.added[0], std::make_tuple(QString("Amy"), QString("amy"), QString("SIP")));
  // With the last answer, both the window and the queue must be empty, so no answered question
  // lingers.
  EXPECT_EQ(window_.shown(), nullptr);
  EXPECT_TRUE(NSpyDetector::Queue().empty());
}

}  // namespace
}  // namespace phone
