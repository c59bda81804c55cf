// The chat pane's controls: the pop-ups, the list, the typing view, adding mode and the remove question.
#include "contacts/SMS/nsms_pane.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "app/Widgets/named_image.h"
#include "app/Widgets/view_tag.h"
#include "contacts/SMS/nall_sms.h"
#include "contacts/SMS/sms_cell.h"
#include "contacts/SMS/sms_preview.h"
#include "contacts/SMS/sms_seams.h"
#include "contacts/SMS/sms_texts.h"

namespace contacts {

namespace {

// Joins the widgets of the chat pane to NAllSMS, which holds the selection, the account and the
// models that the widgets show. Button presses and pop-up choices go down through Action or a
// direct call, and the signals of NAllSMS bring the resulting state back to the widgets. Adding
// mode lasts as long as adding_ is set: the number field then covers the user pop-up, and plus and
// minus mean confirm and cancel. Keys are caught at the window and handed to the focused field.
constexpr int kConversationTag = 1;
constexpr int kAddTag = 2;
constexpr int kRemoveTag = 3;
constexpr int kSendTag = 5;
constexpr int kAddressBookTag = 6;
constexpr int kNumberFieldTag = 10;

void set_button(app::NPictureButton* button, const char* image, const char* pressed, const char* tip) {
  button->setImage(app::NamedImage(QString::fromLatin1(image)));
  button->setAlternateImage(app::NamedImage(QString::fromLatin1(pressed)));
  button->setToolTip(SmsText(tip));
}

}  // namespace

NSmsPane::NSmsPane(NAllSMS& sms, QWidget* sign, SmsAddressBook* book, QWidget* parent)
    : QWidget(parent), sms_(sms), sign_(sign), book_(book), preview_(std::make_unique<SmsPreview>()) {
  ui_.setupUi(this);
  ui_.userCombo->setModel(&sms_.users());
  ui_.accountCombo->setModel(&sms_.accounts());
  ui_.messagesView->setModel(&sms_.messages());
  ui_.messagesView->SetSMS(&sms_);
  // The view does not take ownership of a delegate, so the parent given here is what deletes it.
  cells_ = new NSMSCell1(sms_, ui_.messagesView);
  ui_.messagesView->setItemDelegate(cells_);
  ui_.messagesView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  ui_.messagesView->setSelectionMode(QAbstractItemView::NoSelection);
  ui_.typingView->setStyleSheet(QStringLiteral("background: white;"));
  ui_.typingView->installEventFilter(this);
  show_plain_buttons();
  if (sms_.store().in_memory()) {
    ui_.storeNotice->setText(SmsText("SMSStoreFailed").arg(sms_.store().open_error()));
    ui_.storeNotice->show();
    // Only the top edge moves down, by the height of the notice, so the list still ends where it
    // did.
    ui_.messagesView->setGeometry(ui_.messagesView->geometry().adjusted(0, ui_.storeNotice->height(), 0, 0));
  }
  if (sign_ != nullptr) sign_->setVisible(sms_.SignShown());
  connect_controls();
  // Selects what sms_ had selected before the pane existed, as no selectionChanged has reached it
  // yet.
  ui_.userCombo->setCurrentIndex(sms_.selected());
  ui_.typingView->setFocus();
}

// Defaulted here because unique_ptr needs the complete SmsPreview, which this file includes, to
// delete it.
NSmsPane::~NSmsPane() = default;

void NSmsPane::connect_controls() {
  // activated comes only from the user's choice, so the setCurrentIndex calls below do not come
  // back as new selections.
  connect(ui_.userCombo, &QComboBox::activated, this, [this] { Action(kConversationTag); });
  connect(ui_.accountCombo, &QComboBox::activated, this,
          [this] { sms_.SelectAccount(ui_.accountCombo->currentText()); });
  connect(ui_.plusButton, &QAbstractButton::clicked, this, [this] { Action(kAddTag); });
  connect(ui_.minusButton, &QAbstractButton::clicked, this, [this] { Action(kRemoveTag); });
  connect(ui_.sendButton, &QAbstractButton::clicked, this, [this] { Action(kSendTag); });
  connect(ui_.abButton, &QAbstractButton::clicked, this, [this] { Action(kAddressBookTag); });
  connect(ui_.typingView, &QPlainTextEdit::textChanged, this,
          [this] { ui_.lengthLabel->setText(QString::number(ui_.typingView->toPlainText().size())); });
  connect(&sms_, &NAllSMS::selectionChanged, this, [this](int row) {
    ui_.userCombo->setCurrentIndex(row);
    ui_.minusButton->setEnabled(row >= 0);
    ui_.messagesView->scrollToBottom();
  });
  // A title that is not in the list gives -1, which leaves the pop-up with no choice.
  connect(&sms_, &NAllSMS::accountChanged, this,
          [this](const QString& title) { ui_.accountCombo->setCurrentIndex(ui_.accountCombo->findText(title)); });
  connect(&sms_, &NAllSMS::signChanged, this, [this](bool shown) {
    if (sign_ != nullptr) sign_->setVisible(shown);
  });
  connect(&sms_, &NAllSMS::partnerOpened, this, [this](bool sms_mode) {
    // Opening a partner in SMS mode ends adding mode without adding the number typed so far.
    if (sms_mode) AddingConfirmed(false);
    ui_.typingView->setFocus();
  });
  // Only rows that end the list scroll it down. An older page goes in at the top: 20 rows before
  // 50 give last 19 against 69, and the view stays where the reader is.
  connect(&sms_.messages(), &QAbstractItemModel::rowsInserted, this,
          [this](const QModelIndex& /*parent*/, int /*first*/, int last) {
            if (last == sms_.messages().rowCount() - 1) ui_.messagesView->scrollToBottom();
          });
  connect(&sms_.messages(), &QAbstractItemModel::dataChanged, ui_.messagesView->viewport(),
          qOverload<>(&QWidget::update));
  connect(ui_.messagesView, &QAbstractItemView::doubleClicked, this, &NSmsPane::preview_row);
}

void NSmsPane::Action(int tag) {
  switch (tag) {
    case kConversationTag:
      sms_.Select(ui_.userCombo->currentIndex());
      break;
    case kAddTag:
      if (InAddingMode()) {
        AddingConfirmed(true);
        break;
      }
      // Returns rather than breaks, because the focus must stay in the new number field and not
      // move to the typing view.
      StartAdding();
      return;
    case kRemoveTag:
      if (InAddingMode())
        AddingConfirmed(false);
      else
        ask_remove();
      break;
    case kSendTag:
      Send();
      break;
    case kAddressBookTag:
      if (book_ != nullptr) book_->SetSmsModeWithFilter(adding_ != nullptr ? adding_->text() : QString());
      break;
    default:
      return;
  }
  ui_.typingView->setFocus();
}

void NSmsPane::Send() {
  // The text stays in the field when Send turns it down, for instance with no conversation
  // selected or no account.
  if (sms_.Send(ui_.typingView->toPlainText())) ui_.typingView->clear();
}

void NSmsPane::StartAdding() {
  if (InAddingMode()) return;
  adding_ = new QLineEdit(this);
  adding_->setProperty("tag", kNumberFieldTag);
  adding_->setPlaceholderText(SmsText("SMSNumber"));
  adding_->setGeometry(ui_.userCombo->geometry());
  // editingFinished also comes when the field loses focus. While the address book is in SMS mode
  // that must not end adding, as the number may still be chosen there.
  connect(adding_, &QLineEdit::editingFinished, this, [this] {
    if (book_ == nullptr || !book_->SmsMode()) AddingConfirmed(true);
  });
  ui_.userCombo->hide();
  adding_->show();
  adding_->setFocus();
  ui_.abButton->show();
  set_button(ui_.plusButton, "sms_ok", "sms_ok_on", "SMSapp");
  set_button(ui_.minusButton, "sms_refuse", "sms_refuse_on", "SMSabt");
  ui_.minusButton->setEnabled(true);
}

void NSmsPane::AddingConfirmed(bool confirmed) {
  if (!InAddingMode()) return;
  QLineEdit* field = adding_;
  adding_ = nullptr;  // a second editingFinished while the field goes adds nothing
  const QString number = field->text().trimmed();
  // A number that already has a conversation is not added twice, and an empty or blank one just
  // closes the field.
  if (confirmed && !number.isEmpty() && sms_.ExistsUserNumber(number, true) < 0)
    sms_.AddUser(number, {}, sms_.account());
  field->hide();
  // This can run inside the field's own editingFinished signal, so the field is deleted later,
  // from the event loop.
  field->deleteLater();
  ui_.userCombo->show();
  ui_.abButton->hide();
  show_plain_buttons();
}

void NSmsPane::show_plain_buttons() {
  set_button(ui_.plusButton, "sms_add", "sms_add_over", "SMSadd");
  set_button(ui_.minusButton, "sms_delete", "sms_delete_over", "SMSrmv");
  ui_.minusButton->setEnabled(sms_.selected() >= 0);
}

void NSmsPane::ask_remove() {
  // An open question blocks a second one.
  if (sms_.selected() < 0 || question_ != nullptr) return;
  question_ = new QMessageBox(QMessageBox::Warning, SmsText("SMSremconv1"), SmsText("SMSremconv1"),
                              QMessageBox::NoButton, window());
  question_->setInformativeText(SmsText("SMSremconv2"));
  QPushButton* remove = question_->addButton(SmsText("BtnRemove"), QMessageBox::AcceptRole);
  question_->addButton(SmsText("BtnCancel"), QMessageBox::RejectRole);
  question_->setDefaultButton(remove);
  question_->setWindowModality(Qt::WindowModal);
  question_->setAttribute(Qt::WA_DeleteOnClose);
  // open() returns at once, so the removal happens here, when the button is pressed; closing the
  // question in another way removes nothing.
  connect(question_, &QMessageBox::buttonClicked, this, [this, remove](QAbstractButton* pressed) {
    if (pressed == remove) sms_.RemoveSelected();
  });
  question_->open();
}

void NSmsPane::preview_row(const QModelIndex& index) {
  if (index.data(SmsMessagesModel::kTransferRole).toBool())
    preview_->Preview(index.data(SmsMessagesModel::kFileNameRole).toString());
}

void NSmsPane::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Filters run last installed first: the keys typed here reach the pane's fields before the window's dial line.
  QWindow* handle = window()->windowHandle();
  // The pane can be shown many times in one window; the filter is installed again only when the
  // window handle differs, and the former window loses it first.
  if (handle == nullptr || handle == key_window_) return;
  if (key_window_ != nullptr) key_window_->removeEventFilter(this);
  key_window_ = handle;
  key_window_->installEventFilter(this);
}

bool NSmsPane::editing() const {
  const QWidget* focus = QApplication::focusWidget();
  return isVisible() && focus != nullptr && (focus == ui_.typingView || focus == adding_);
}

bool NSmsPane::eventFilter(QObject* watched, QEvent* event) {
  if (watched == key_window_ && event->type() == QEvent::KeyPress && editing()) {
    // Sent to the typing view, the key passes this filter again with that view as watched, so
    // Return still reaches the branch below. Returning true keeps the window from delivering the
    // same key a second time.
    QCoreApplication::sendEvent(QApplication::focusWidget(), event);
    return true;
  }
  if (watched == ui_.typingView && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // Return and the keypad's Enter send the text; with Shift the key goes on to the editor, which
    // starts a new line.
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !(key->modifiers() & Qt::ShiftModifier)) {
      Send();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace contacts
