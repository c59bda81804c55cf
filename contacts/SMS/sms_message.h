// NSMSMessage: one row of a conversation, its type codes and the properties the cells show, derived from its type
// and text. Values; any thread.
#pragma once

#include <QColor>
#include <QString>
#include <optional>

namespace contacts {

// Messages.type
enum SmsType : int {
  kSmsError = 0,
  kSmsSent = 1,
  kSmsReceived = 2,
  kSmsReceivedHtml = 3,
  kSmsStatusIn = 4,
  kSmsStatusOut = 5,
  kSmsStatus = 6,
  kFileOffered = 7,
  kFileSending = 8,
  kFileSent = 9,
  kFileFailed = 10,
  kFileOfferIn = 15,
  kFileReceiving = 16,
  kFileReceived = 17,
};

// The message class a caller hands over for a text the user sent itself (beside phone::MessageClass).
constexpr int kSentByUserClass = 8;

struct NSMSMessage {
  qint64 id = -1;
  QString msg;
  int type = 0;
  qint64 date = 0;
  std::optional<int> progress;  // percent of a running transfer, never stored

  // `partner`: the conversation's name when non-empty, else its number.
  QString goodName(const QString& partner) const;
  bool waiting() const { return type == kFileOffered || type == kFileOfferIn; }
  bool Transfer() const;
  QString transName(const QString& partner) const;
  QColor nameColor() const;
  QString imageBtn1() const { return QStringLiteral("ok"); }
  QString imageBtn2() const { return type == kFileReceived ? QStringLiteral("folder") : QStringLiteral("cancel"); }
  // The text after the first ":"; all of it without one.
  QString fileName() const;
  // The text before the first ":"; all of it without one.
  QString fileTag() const;
  bool hideProgress() const { return type == kFileSent || type == kFileFailed || type == kFileReceived; }
  bool hideBtn2() const { return type == kFileSent || type == kFileFailed; }
  bool hideBtn1() const;
  // The cell's background: error, sent, file out, file in, else white.
  QColor background() const;
};

// The stored type of a text by its class: 1 for one the user sent, 3 for HTML, else 2.
int SmsTypeForClass(int message_class);

}  // namespace contacts
