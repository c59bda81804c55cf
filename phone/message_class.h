// The class of an incoming MESSAGE and its text (the message store's IMType: and IMContent:), and the text a
// notice shows for it. Pure functions; the message stays the caller's.
#pragma once

#include <osipparser2/osip_message.h>

#include <QByteArray>
#include <QString>

namespace phone {

// eimtype: 0 plain text, 1 HTML, 2 file offer, 3 file data, 4 file answer, 5 composing (active), 6 composing
// (idle), 7 none of these.
enum MessageClass : int {
  kPlainText = 0,
  kHtmlText = 1,
  kFileOffer = 2,
  kFileData = 3,
  kFileAnswer = 4,
  kComposingOn = 5,
  kComposingOff = 6,
  kOtherMessage = 7,
};

int IMType(const osip_message_t* message);
// The first body; null when there is none.
QByteArray IMContent(const osip_message_t* message);

// The notice text of a message: its first 255 bytes (cut at a character boundary) less one trailing newline, for
// HTML its plain text.
QString notice_text(const QByteArray& content, int type);

}  // namespace phone
