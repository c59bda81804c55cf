// NAllSMS: the rows of file transfers and the presses of their buttons.
#include <QtDebug>

#include "contacts/SMS/nall_sms.h"

namespace contacts {

namespace {

constexpr int kAcceptButton = 1;
constexpr int kRefuseButton = 2;

}  // namespace

qint64 NAllSMS::AskForFileDownload(const QString& tag, const QString& path, const QString& user, const QString& server,
                                   bool on_screen) {
  return AddMessageType(tag + QLatin1Char(':') + path, user, server, on_screen, kFileOfferIn);
}

void NAllSMS::ChangeFile(const QString& tag, int type) {
  messages_.RowsRetyped(store_->retype_file_rows(tag, type), type);
}

void NAllSMS::FileButtonPressed(int row, int button) {
  if (row < 0 || row >= messages_.rowCount()) return;
  const NSMSMessage& message = messages_.message(row);
  if (message.type == kFileReceived) {
    if (button != kAcceptButton && services_.reveal_file) services_.reveal_file(message.fileName());
    return;
  }
  const QString tag = message.fileTag();
  if (tag.isEmpty()) return;
  const bool refuse = button == kRefuseButton;
  const bool sent = services_.files != nullptr &&
                    services_.files->SendAnswer(refuse ? QStringLiteral("NO") : QStringLiteral("YES"), tag);
  if (!sent) qInfo("Can't send file answer.");
  // A refusal holds even when its answer did not go; an acceptance that did not go can be pressed again.
  if (refuse) {
    ChangeFile(tag, kFileFailed);
    if (services_.files != nullptr) services_.files->RemoveFile(tag);
  } else if (sent) {
    ChangeFile(tag, kFileReceiving);
  }
}

}  // namespace contacts
