// NSmsPane: the chat pane of the messages tab, laid out from "SMS": the conversation pop-up (or, in adding mode,
// the field a new partner's number is typed in), the add, remove and address-book buttons, the message list, the
// typing view with its length, the account pop-up and the notice of a history that cannot be kept. It shows the
// history's models and sends its actions there by the controls' tags; it also shows and hides the new-message sign.
//
// Main thread only. The history and the sign are the caller's and must outlive the pane.
#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <memory>

#include "ui_SMS.h"

class QLineEdit;

namespace contacts {

class NAllSMS;
class NSMSCell1;
class SmsAddressBook;
class SmsPreview;

class NSmsPane : public QWidget {
  Q_OBJECT

 public:
  // `sign` may be null; `book` may be null (no partner chooser).
  NSmsPane(NAllSMS& sms, QWidget* sign, SmsAddressBook* book, QWidget* parent = nullptr);
  ~NSmsPane() override;

  // Action: by the control's tag.
  void Action(int tag);
  void Send();
  bool InAddingMode() const { return adding_ != nullptr; }
  void StartAdding();
  void AddingConfirmed(bool confirmed);
  // The window-modal question before a conversation is removed; null while none is asked.
  QMessageBox* RemoveQuestion() const { return question_; }
  SmsPreview& Preview() { return *preview_; }
  const Ui_SmsPane& layout() const { return ui_; }
  QLineEdit* AddingField() const { return adding_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void connect_controls();
  void ask_remove();
  void show_plain_buttons();
  void preview_row(const QModelIndex& index);
  bool editing() const;

  NAllSMS& sms_;
  QPointer<QWidget> sign_;
  SmsAddressBook* book_;
  Ui_SmsPane ui_;
  NSMSCell1* cells_;
  QLineEdit* adding_ = nullptr;  // iUserText, tag 10
  QPointer<QMessageBox> question_;
  std::unique_ptr<SmsPreview> preview_;
  // The window's native window, whose earlier filters take the keys for the dial line.
  QPointer<QWindow> key_window_;
};

}  // namespace contacts
