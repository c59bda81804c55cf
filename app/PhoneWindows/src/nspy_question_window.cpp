// The watcher question window. The watcher's name and host come from the peer, so they are shown as plain text.
#include "app/PhoneWindows/nspy_question_window.h"

#include <QPushButton>

#include "app/Widgets/named_image.h"
#include "app/Widgets/view_tag.h"
#include "phone/nspy_detector.h"
#include "ui_SpyDetector.h"

namespace phone {

NSpyQuestion::NSpyQuestion(NSpyDetector& question)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      ui_(std::make_unique<Ui::SpyDetector>()),
      question_(&question) {
  ui_->setupUi(this);
  for (QPushButton* button : {ui_->iAllow, ui_->iBlock}) {
    connect(button, &QPushButton::clicked, this, [this, button] { Action(app::Tag(button)); });
  }
  awakeFromNib();
}

NSpyQuestion::~NSpyQuestion() = default;

void NSpyQuestion::awakeFromNib() {
  ui_->iMessage->setText(question_->Message());
  ui_->iView->SetImage(app::NamedImage(QStringLiteral("spyback")));
  ui_->iView->SetMouseClickWillClose(false);
  setWindowOpacity(kRestingAlpha);
  setWindowTitle(question_->Title());
}

QString NSpyQuestion::message() const { return ui_->iMessage->text(); }

void NSpyQuestion::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  if (tracking_) setWindowOpacity(kHoverAlpha);
}

void NSpyQuestion::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  if (tracking_) setWindowOpacity(kRestingAlpha);
}

void NSpyQuestion::Action(int tag) {
  if (tag != NSpyDetector::kAllowTag && tag != NSpyDetector::kBlockTag) return;
  tracking_ = false;
  NSpyDetector* question = question_;
  question_ = nullptr;
  question->Action(tag);  // closes this window and destroys the question
}

NSpyQuestionWindow::~NSpyQuestionWindow() { delete window_.data(); }

bool NSpyQuestionWindow::Show(NSpyDetector& question) {
  if (window_ != nullptr) window_->deleteLater();
  window_ = new NSpyQuestion(question);  // owned here, deleted on Close
  window_->show();
  window_->raise();
  window_->activateWindow();
  return true;
}

void NSpyQuestionWindow::Close(NSpyDetector&) {
  if (window_ == nullptr) return;
  window_->hide();
  window_->deleteLater();  // a button of it may be sending the answer
  window_ = nullptr;
}

}  // namespace phone
