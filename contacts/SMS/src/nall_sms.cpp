// NAllSMS: the conversations, received and own texts, and the new-message sign.
#include "contacts/SMS/nall_sms.h"

#include <QDateTime>

#include "contacts/SMS/sms_texts.h"

namespace contacts {

// Keeps the conversation list, the selected conversation and its rows, the sending account and the
// new-message sign in step. A text finds or creates its conversation by normalised number, goes to
// the store, then to the row model, and finally updates the sign. Selection is held as a row index
// into a sorted list, so code that inserts or removes conversations must set it again. Select is
// where the rows, account, unread mark and sign are brought into line with a new selection.
NAllSMS::NAllSMS(Services services, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      store_(std::make_unique<SmsStore>(services_.path)),
      users_(services_.name_only_domain),
      messages_(*store_) {
  users_.Reset(store_->users());
  sign_off_.setSingleShot(true);
  sign_off_.setInterval(kSignOffMs);
  connect(&sign_off_, &QTimer::timeout, this, &NAllSMS::TurnSmsOff);
}

NAllSMS::~NAllSMS() = default;

int NAllSMS::ExistsUserNumber(const QString& number, bool select) {
  const QString wanted = services_.corrected_number(number);
  for (int row = 0; row < users_.rowCount(); ++row) {
    if (services_.corrected_number(users_.user(row).number) != wanted) continue;
    if (select) Select(row);
    return row;
  }
  return -1;
}

int NAllSMS::AddUser(const QString& number, const QString& name, const QString& server, bool select) {
  const qint64 id = store_->add_user(number, name, server);
  if (id < 0) return -1;
  // Remembers the selection by id, because the sorted insert can shift rows: with row 2 selected,
  // a conversation inserted at row 0 makes it row 3.
  const qint64 shown = selected_ >= 0 ? users_.user(selected_).id : -1;
  const int row = users_.Insert(SmsUser{id, number, name, server});
  selected_ = users_.RowOf(shown);
  if (select)
    Select(row);
  else
    emit selectionChanged(selected_);
  return row;
}

void NAllSMS::Select(int row) {
  if (row >= users_.rowCount()) row = -1;
  selected_ = row;
  messages_.ShowConversation(row >= 0 ? users_.user(row).id : -1, partner(row));
  if (row >= 0) {
    SelectAccount(users_.user(row).server);
    // Must come before the pending check below, which would otherwise still find this conversation
    // unread and leave the sign on.
    users_.SetUnread(row, false);
  }
  emit selectionChanged(row);
  check_for_pending();
}

void NAllSMS::SelectAccount(const QString& title) {
  // Ignoring titles outside the list leaves the previous account in use when a conversation's own
  // account is not logged in.
  if (title.isEmpty() || !accounts_.stringList().contains(title)) return;
  account_ = title;
  emit accountChanged(title);
}

void NAllSMS::RemoveSelected() {
  if (selected_ < 0 || !store_->remove_user(users_.user(selected_).id)) return;
  const int row = selected_;
  users_.Remove(row);
  // The next conversation moves into the freed row. Removing row 2 of three gives min(2, 1) = 1,
  // and removing the only one gives -1, which shows none.
  Select(std::min(row, users_.rowCount() - 1));
}

void NAllSMS::OpenMessageForUser(const QString& name, const QString& number, const QString& server, bool sms_mode) {
  if (ExistsUserNumber(number, true) < 0) AddUser(number, name, server);
  SelectAccount(server);
  emit partnerOpened(sms_mode);
}

// Takes the first unread row in list order. Select clears its mark, so repeated calls step through
// the unread conversations.
void NAllSMS::SelectUserWithNewMessage() {
  for (int row = 0; row < users_.rowCount(); ++row) {
    if (!users_.Unread(row)) continue;
    Select(row);
    return;
  }
}

qint64 NAllSMS::AddMessage(const QByteArray& text, const QString& user, const QString& server, bool on_screen,
                           int message_class) {
  return AddMessageType(QString::fromUtf8(text), user, server, on_screen, SmsTypeForClass(message_class));
}

qint64 NAllSMS::AddMessageType(const QString& text, const QString& user, const QString& server, bool on_screen,
                               int type) {
  if (text.isEmpty()) return -1;
  // An existing conversation is brought up only when the pane is off screen, so a text does not
  // switch the one being read.
  int row = ExistsUserNumber(user, !on_screen);
  if (row < 0) {
    const bool select = on_screen || users_.rowCount() == 0;
    QString abid;
    const QString name = services_.book != nullptr ? services_.book->NameForNumber(user, abid) : QString();
    row = AddUser(user, name, server, select);
    if (row < 0) return -1;
  }
  if (!server.isEmpty()) set_server(row, server);
  const qint64 id = insert_message(text, type, row);
  if (type == kSmsSent) return id;
  // Comes after any Select above, since that may have hidden the sign.
  show_sign(true);
  if (selected_ >= 0 && selected_ != row) users_.SetUnread(row, true);
  // Cancels a countdown from an earlier text, so it cannot hide the sign for one that arrived in
  // another conversation.
  sign_off_.stop();
  if (on_screen && (selected_ < 0 || selected_ == row)) sign_off_.start();
  return id;
}

void NAllSMS::TurnSmsOff() { show_sign(false); }

qint64 NAllSMS::insert_message(const QString& text, int type, int row) {
  if (row < 0) row = selected_;
  if (row < 0) return -1;
  const SmsRow stored{-1, users_.user(row).id, text, type, QDateTime::currentMSecsSinceEpoch()};
  const qint64 id = store_->insert(stored.user, stored.msg, stored.type, stored.date);
  // A row the store refused never reaches the model.
  if (id < 0) return -1;
  messages_.Append(SmsRow{id, stored.user, stored.msg, stored.type, stored.date});
  return id;
}

void NAllSMS::set_server(int row, const QString& server) {
  if (users_.user(row).server != server && store_->set_server(users_.user(row).id, server))
    users_.SetServer(row, server);
  // Runs even when the server is unchanged, so the account follows the latest text of the selected
  // conversation.
  if (row == selected_) SelectAccount(server);
}

QString NAllSMS::partner(int row) const {
  if (row < 0) return {};
  const SmsUser& user = users_.user(row);
  return user.name.isEmpty() ? user.number : user.name;
}

// Told every time: the window hides the sign it was pressed on by itself.
void NAllSMS::show_sign(bool shown) {
  sign_shown_ = shown;
  emit signChanged(shown);
}

// CheckForPendingSMS: the sign stays while some conversation has an unread text.
void NAllSMS::check_for_pending() {
  for (int row = 0; row < users_.rowCount(); ++row)
    if (users_.Unread(row)) return;
  show_sign(false);
}

void NAllSMS::LoggingChangeNotification() {
  QStringList titles = accounts_.stringList();
  // Walks backwards so that a removal does not shift titles still to be checked.
  for (qsizetype at = titles.size() - 1; at >= 0; --at)
    if (!services_.is_logged_account(titles.at(at))) titles.removeAt(at);
  for (const QString& address : services_.logged_addresses())
    if (!titles.contains(address)) titles.append(address);
  // The list must be replaced before SelectAccount below, which accepts only titles found in it.
  accounts_.setStringList(titles);
  if (!titles.contains(account_)) {
    // Falls back to the first account, or to an empty string when none is left.
    account_ = titles.value(0);
    emit accountChanged(account_);
  }
  if (selected_ >= 0) SelectAccount(users_.user(selected_).server);
}

}  // namespace contacts
