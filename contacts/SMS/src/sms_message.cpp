// The derived properties of a message row.
#include "contacts/SMS/sms_message.h"

#include <QFileInfo>

#include "contacts/SMS/sms_texts.h"
#include "phone/message_class.h"

namespace contacts {

namespace {

// Everything a row shows beyond its stored fields is worked out here from its type and its msg, so
// retyping a row changes its title, colours and buttons without further bookkeeping. For file
// transfers msg holds a tag and a path joined by a colon, and the helpers split it again. The
// partner's name is passed in, as a row does not hold it.
QString last_component(const QString& path) { return QFileInfo(path).fileName(); }

}  // namespace

QString NSMSMessage::goodName(const QString& partner) const {
  switch (type) {
    case kSmsError:
      return SmsText("SMSerror2");
    case kSmsSent:
      return SmsText("Me");
    case kSmsStatusIn:
      return SmsText("USRin");
    case kSmsStatusOut:
      return SmsText("USOut");
    case kSmsStatus:
      return SmsText("USMessage");
    default:
      return partner;
  }
}

bool NSMSMessage::Transfer() const {
  // Two ranges of types, outgoing and incoming: a new transfer state must lie inside one of them,
  // or the row is drawn as a plain message.
  return (type >= kFileOffered && type <= kFileFailed) || (type >= kFileOfferIn && type <= kFileReceived);
}

QString NSMSMessage::transName(const QString& partner) const {
  if (!Transfer()) return {};
  const QString file = last_component(fileName());
  if (type <= kFileFailed) {
    // Text keys count from the first state of their range, so the order of the types is tied to
    // the texts: kFileOffered reads FileSend0 and names the partner, while the next type reads
    // FileSend1 and names the file.
    const QByteArray key = "FileSend" + QByteArray::number(type - kFileOffered);
    return SmsText(key.constData()).arg(type == kFileOffered ? goodName(partner) : file);
  }
  const QByteArray key = "FileRecv" + QByteArray::number(type - kFileOfferIn);
  if (type == kFileOfferIn) return SmsText(key.constData()).arg(goodName(partner), file);
  return SmsText(key.constData()).arg(file);
}

QColor NSMSMessage::nameColor() const {
  switch (type) {
    case kSmsError:
      return QColor::fromRgbF(0.8F, 0, 0);
    case kSmsSent:
    case kFileOffered:
      return QColor::fromRgbF(0, 0.137F, 0.5F);
    case kSmsReceived:
    case kSmsReceivedHtml:
      return QColor::fromRgbF(0, 0.453F, 0.5F);
    default:
      return Qt::black;
  }
}

QString NSMSMessage::fileName() const {
  // The first colon splits, so a path may hold more: "7:C:/a.txt" gives "C:/a.txt" here and "7" in
  // fileTag. Without a colon both return the whole msg.
  const qsizetype colon = msg.indexOf(QLatin1Char(':'));
  return colon < 0 ? msg : msg.mid(colon + 1);
}

QString NSMSMessage::fileTag() const {
  const qsizetype colon = msg.indexOf(QLatin1Char(':'));
  return colon < 0 ? msg : msg.left(colon);
}

bool NSMSMessage::hideBtn1() const {
  // The first button never shows without the second.
  return hideBtn2() || type == kFileOffered || type == kFileSending || type == kFileReceiving || type == kFileReceived;
}

QColor NSMSMessage::background() const {
  switch (type) {
    case kSmsError:
    case kFileFailed:
      return QColor::fromRgbF(1.0F, 0.9F, 0.9F);
    case kSmsSent:
      return QColor::fromRgbF(0.92F, 0.92F, 0.92F);
    case kFileOffered:
    case kFileSending:
    case kFileSent:
    case kFileOfferIn:
    case kFileReceiving:
    case kFileReceived:
      return QColor::fromRgbF(0.85F, 1.0F, 1.0F);
    default:
      return Qt::white;
  }
}

int SmsTypeForClass(int message_class) {
  if (message_class == kSentByUserClass) return kSmsSent;
  if (message_class == phone::kHtmlText) return kSmsReceivedHtml;
  // Any other class counts as plain received text.
  return kSmsReceived;
}

}  // namespace contacts
