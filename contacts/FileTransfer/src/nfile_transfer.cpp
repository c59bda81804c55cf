// NFileTransfer: the records, the offers, the answers and the failures of file MESSAGEs.
#include "contacts/FileTransfer/nfile_transfer.h"

#include <osipparser2/osip_parser.h>

#include <QStandardPaths>
#include <QtDebug>

#include "contacts/FileTransfer/file_packets.h"
#include "contacts/SMS/nall_sms.h"
#include "engine/media/settings/setting_keys.h"
#include "platform/user_defaults.h"
#include "src/received_file.h"

namespace contacts {

// Keeps a record for each offer taken and moves it through the transfer. Receive hands an offer to
// ReceiveOffer, which checks it, has the history ask the user and stores the record; SendAnswer
// marks the record accepted once a "YES" has been sent, and until then ReceiveFile takes no data
// for it. Refuse marks the history rows failed but keeps the record, while Fail also drops the
// record.
NFileTransfer::NFileTransfer(Services services) : services_(std::move(services)) {}

// Members go in reverse order of declaration, so the records and their open files are destroyed
// before downloads_, whose descriptor discard still uses. Defined here because Received is
// incomplete in the header.
NFileTransfer::~NFileTransfer() = default;

NFileTransfer::Received* NFileTransfer::FileWithTag(const QString& tag) const {
  // An empty tag matches nothing, so callers may pass the result of a failed parse.
  if (tag.isEmpty()) return nullptr;
  for (const auto& file : to_receive_)
    if (file->tag.compare(tag, Qt::CaseInsensitive) == 0) return file.get();
  return nullptr;
}

bool NFileTransfer::HasFile(const QString& tag) const { return FileWithTag(tag) != nullptr; }

void NFileTransfer::RemoveFile(const QString& tag) {
  // The record is found before the erase and then compared by pointer, because tag may refer to
  // that record's own tag, as in Fail(file.tag), and must not be read once the record is gone. An
  // unknown tag gives null, which no stored record equals.
  const Received* file = FileWithTag(tag);
  std::erase_if(to_receive_, [file](const auto& each) { return each.get() == file; });
}

QString NFileTransfer::GetFrom(const osip_message_t* message) const {
  const std::optional<PacketTag> packet = ParsePacketTag(from_tag(message));
  return packet ? packet->tag : QString();
}

DownloadsFolder* NFileTransfer::Downloads() {
  if (downloads_ == nullptr) {
    const QString path = services_.downloads.isEmpty()
                             ? QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)
                             : services_.downloads;
    // A failed open leaves downloads_ null, so the next call tries again; once open, the folder
    // stays the same for later files.
    downloads_ = DownloadsFolder::Open(path);
  }
  return downloads_.get();
}

bool NFileTransfer::Refuse(const QString& tag) {
  if (!tag.isEmpty()) services_.history().ChangeFile(tag, kFileFailed);
  return false;
}

bool NFileTransfer::Fail(const QString& tag) {
  Refuse(tag);
  RemoveFile(tag);
  return false;
}

bool NFileTransfer::Receive(const osip_message_t* message, bool header, bool on_screen) {
  return header ? ReceiveOffer(message, on_screen) : ReceiveFile(message);
}

bool NFileTransfer::ReceiveOffer(const osip_message_t* message, bool on_screen) {
  const QByteArray value = from_tag(message);
  const std::optional<PacketTag> packet = ParsePacketTag(value);
  const QString tag = packet ? packet->tag : QString();
  const std::optional<FileOffer> offer = ParseOffer(first_body(message, -1));
  if (value.isNull() || tag.isEmpty() || !offer) {
    qInfo("File offer refused.");
    return Refuse(tag);
  }
  // Returns without Refuse, since that would mark the rows of the transfer already using the tag
  // as failed.
  if (FileWithTag(tag) != nullptr) {
    qInfo("File offer for %s refused: the tag is in use.", qUtf8Printable(tag));
    return false;
  }
  qint64 max_size = services_.defaults.integer(setting::kFileReceiveMaxSize);
  // An unset, zero or negative setting means the default of 104857600 bytes, not "no limit".
  if (max_size <= 0) max_size = kDefaultMaxSize;
  if (offer->size > max_size) {
    qInfo("File offer for %s refused: %u bytes are more than %lld.", qUtf8Printable(tag), offer->size, max_size);
    return Refuse(tag);
  }
  const QString name = SafeFileName(offer->name);
  DownloadsFolder* downloads = name.isEmpty() ? nullptr : Downloads();
  // The name is only chosen here, for the question to the user; nothing is created or reserved
  // until the first data packet, so the final name may differ.
  const std::optional<QString> free = downloads != nullptr ? downloads->FreeName(name) : std::nullopt;
  if (!free) {
    qInfo("File offer for %s refused: no place for it in Downloads.", qUtf8Printable(tag));
    return Refuse(tag);
  }
  auto file = std::make_unique<Received>();
  file->tag = tag;
  file->name = *free;
  file->path = downloads->path() + QLatin1Char('/') + *free;
  file->size = offer->size;
  file->user = from_user(message);
  file->server = from_host(message);
  // Must come before the push_back, which moves the record out of file.
  services_.history().AskForFileDownload(tag, file->path, file->user, file->server, on_screen);
  to_receive_.push_back(std::move(file));
  return true;
}

void NFileTransfer::MessageReceived(const osip_message_t* message) {
  const QByteArray answer = first_body(message, -1);
  const std::optional<PacketTag> packet = ParsePacketTag(from_tag(message));
  if (answer.isNull() || !packet) return;
  const Received* file = FileWithTag(packet->tag);
  // Only the peer that offered the file may end it; a "YES" starts a send, and nothing is sent from here.
  if (file == nullptr || !file->SentBy(message)) return;
  if (answer == "NO" || answer == "STOP") {
    qInfo("The file \"%s\" was stopped by the peer.", qUtf8Printable(file->name));
    Fail(packet->tag);
  }
}

bool NFileTransfer::SendAnswer(const QString& answer, const QString& tag) {
  Received* file = FileWithTag(tag);
  if (file == nullptr) {
    qInfo("No file found for %s.", qUtf8Printable(tag));
    return false;
  }
  if (file->server.isEmpty()) {
    qInfo("No server found2.");
    return false;
  }
  phone::ServerPtr account;
  // The offer's host, with its port if it had one, selects the account that answers; the first
  // match is used.
  for (const phone::ServerPtr& server : services_.logged_servers()) {
    if (server->isEqualTo(QVariant(file->server))) {
      account = server;
      break;
    }
  }
  if (account == nullptr) {
    qInfo("No server found1.");
    return false;
  }
  if (file->user.isEmpty()) {
    qInfo("Number error.");
    return false;
  }
  const bool sent = services_.send(file->user, "file/message_" + file->tag.toUtf8(), answer.toUtf8(), *account);
  // Set only when the stack took the "YES"; ReceiveFile turns data away until then. Other answers
  // leave the record as it is.
  if (sent && answer == QLatin1String("YES")) file->accepted = true;
  return sent;
}

void NFileTransfer::MessageFailure(const osip_message_t* message, bool /*header*/, const QString& reason) {
  if (message == nullptr || message->to == nullptr || message->to->url == nullptr) return;
  const osip_uri_t* to = message->to->url;
  // A null username or host needs no check, as QString::fromUtf8 turns it into an empty string.
  services_.history().MessageFileFailureToUser(QString::fromUtf8(to->username), reason, QString::fromUtf8(to->host));
}

}  // namespace contacts
