// NAllSMS: sending the user's texts, re-sending failed ones at most twice, and the error rows.
#include <QtDebug>

#include "contacts/SMS/nall_sms.h"
#include "contacts/SMS/sms_texts.h"

namespace contacts {

namespace {

// Both sending paths go through services_.send, where a negative result means the text did not go.
// Send leaves a row for either outcome. A failure reported later is matched to its conversation by
// number; it ends a file transfer when the tag belongs to one, and otherwise leads to a re-send or
// an error row.
constexpr int kMostResends = 2;

QString with_reason(QString text, const QString& reason) {
  if (!reason.isEmpty()) text += QStringLiteral(" (%1)").arg(reason);
  return text;
}

// Answers that a second try cannot change.
bool final_refusal(const QString& reason) {
  const QString lower = reason.toLower();
  return lower == QLatin1String("method not allowed") || lower == QLatin1String("forbidden");
}

}  // namespace

bool NAllSMS::Send(const QString& text) {
  if (selected_ < 0 || text.isEmpty() || account_.isEmpty() || users_.user(selected_).number.isEmpty()) return false;
  // Held in locals so that the new row and set_server use the conversation and account the text
  // was sent from.
  const int row = selected_;
  const QString account = account_;
  try_number_ = 0;
  const bool went = services_.send(services_.corrected_number(users_.user(row).number), text.toUtf8(), account) >= 0;
  if (went)
    insert_message(text, kSmsSent, row);
  else
    insert_message(SmsText("SMSError").arg(partner(row)), kSmsError, row);
  set_server(row, account);
  // True after a failed send too, since the error row records it; the pane clears its typed text
  // on true.
  return true;
}

void NAllSMS::MessageFailureToUser(const QString& user, const QString& reason, const QString& server,
                                   const QString& body, const QString& tag) {
  const int row = ExistsUserNumber(user, false);
  if (row < 0) return;
  if (!tag.isEmpty() && services_.files != nullptr && services_.files->HasFile(tag)) {
    ChangeFile(tag, kFileFailed);
    services_.files->RemoveFile(tag);
    return;
  }
  if (!server.isEmpty() && !body.isEmpty() && !final_refusal(reason)) {
    // Send resets the counter to 0: failures at 0 and 1 re-send, and one at 2 falls through to the
    // error row.
    if (try_number_++ < kMostResends) {
      qInfo("Trying to send SMS again (%d).", try_number_);
      if (services_.send(services_.corrected_number(user), body.toUtf8(), server) >= 0) return;
    }
  }
  insert_message(with_reason(SmsText("SMSError").arg(partner(row)), reason), kSmsError, row);
}

void NAllSMS::MessageFileFailureToUser(const QString& user, const QString& reason, const QString& /*server*/) {
  const int row = ExistsUserNumber(user, false);
  if (row >= 0) insert_message(with_reason(SmsText("FileError"), reason), kSmsError, row);
}

}  // namespace contacts
