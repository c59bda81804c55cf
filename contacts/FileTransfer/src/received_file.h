// A file being received, and what its MESSAGEs tell of it. Main thread only.
#pragma once

#include <osipparser2/osip_message.h>

#include <QString>
#include <memory>

#include "contacts/FileTransfer/incoming_file.h"
#include "contacts/FileTransfer/nfile_transfer.h"

namespace contacts {

// The From "tag" value; null when the From has none.
QByteArray from_tag(const osip_message_t* message);
QString from_user(const osip_message_t* message);
// The host, with ":port" when the URI names one, as account addresses are written.
QString from_host(const osip_message_t* message);
// At most `limit` bytes (all with -1) of the first body; null when there is none.
QByteArray first_body(const osip_message_t* message, qsizetype limit);

struct NFileTransfer::Received {
  QString tag;
  QString name;  // in the Downloads folder
  QString path;
  quint32 size = 0;  // as offered
  QString user;      // the offer's From user and host (with its port), which finds the answering account
  QString server;
  quint64 counter = 0;    // Base64 bytes received
  bool accepted = false;  // the user's "YES" went out
  bool done = false;
  int progress = -1;  // as last shown
  std::unique_ptr<IncomingFile> file;

  // Whether the MESSAGE comes from the offer's sender (the host without regard to case).
  bool SentBy(const osip_message_t* message) const;
};

}  // namespace contacts
