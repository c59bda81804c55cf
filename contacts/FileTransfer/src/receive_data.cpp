// NFileTransfer: the data packets of a received file, appended in order after the user's "YES".
#include <osipparser2/osip_parser.h>

#include <QtDebug>
#include <algorithm>

#include "contacts/FileTransfer/file_packets.h"
#include "contacts/SMS/nall_sms.h"
#include "platform/base64_coding.h"
#include "src/received_file.h"

namespace contacts {

namespace {

// Takes the data packets of an accepted offer strictly in order. ReceiveFile checks tag, sender,
// consent and offset and makes the file at the first valid packet; a packet with length goes to
// AppendData, one of length 0 to CloseFile. The record's counter runs in Base64 characters, while
// the file's written() counts decoded bytes. Fail destroys the record, so its callers return at
// once and do not touch it again.
constexpr int kFull = 100;

std::optional<quint32> content_length(const osip_message_t* message) {
  if (message->content_length == nullptr || message->content_length->value == nullptr) return std::nullopt;
  // The same decimal form as an offset.
  const std::optional<PacketTag> parsed = ParsePacketTag(QByteArray(":") + message->content_length->value);
  if (!parsed) return std::nullopt;
  return parsed->offset;
}

}  // namespace

bool NFileTransfer::ReceiveFile(const osip_message_t* message) {
  const std::optional<PacketTag> packet = ParsePacketTag(from_tag(message));
  if (!packet || packet->tag.isEmpty()) {
    qInfo("File packet without a tag refused.");
    return false;
  }
  const QString& tag = packet->tag;
  Received* file = FileWithTag(tag);
  if (file == nullptr) {
    qInfo("No file found for %s.", qUtf8Printable(tag));
    return Refuse(tag);
  }
  // A repeated closing packet still has the expected offset; without this return it would make and
  // name a second, empty file.
  if (file->done) return true;
  // Neither another sender nor data before the user's consent may touch the offer.
  if (!file->SentBy(message) || !file->accepted) {
    qInfo("No file found for %s.", qUtf8Printable(tag));
    return false;
  }
  const std::optional<quint32> length = content_length(message);
  if (!length) {
    qInfo("No data1 for %s.", qUtf8Printable(tag));
    return Refuse(tag);
  }
  // The offset is the position after this packet: with counter 4096 and length 4096 it must be
  // 8192. The first comparison keeps the unsigned subtraction from wrapping.
  if (packet->offset < *length || packet->offset - *length != file->counter) {
    qInfo("File \"%s\" packet:%lu but expected:%lu. Ignoring.", qUtf8Printable(file->name),
          static_cast<unsigned long>(packet->offset), static_cast<unsigned long>(file->counter + *length));
    return Refuse(tag);
  }
  if (file->file == nullptr) {
    // Downloads() is not null here: a record exists only if the folder was open when the offer
    // came, and it is not closed before the manager goes.
    file->file = Downloads()->MakeFile(file->name);
    if (file->file == nullptr) {
      qInfo("Can't access the file \"%s\"", qUtf8Printable(file->path));
      return Fail(tag);
    }
    qInfo("Start receiving the file \"%s\"", qUtf8Printable(file->name));
  }
  return *length > 0 ? AppendData(*file, message, *length) : CloseFile(*file);
}

bool NFileTransfer::AppendData(Received& file, const osip_message_t* message, quint32 length) {
  const QByteArray data = first_body(message, length);
  // A body shorter than its Content-Length is refused, a longer one was already cut to it. Whole
  // Base64 groups let each packet be decoded by itself.
  if (data.size() < static_cast<qsizetype>(length) || !IsStrictBase64(data)) {
    qInfo("No data2 for %s.", qUtf8Printable(file.tag));
    return Refuse(file.tag);
  }
  const QByteArray bytes = platform::dataWithBase64EncodedString(QString::fromLatin1(data));
  // Checked before writing, so the file never grows past the offered size.
  if (file.file->written() + bytes.size() > file.size) {
    qInfo("The file \"%s\" is longer than offered.", qUtf8Printable(file.name));
    return Fail(file.tag);
  }
  if (!file.file->Append(bytes)) {
    qInfo("Can't write the file \"%s\"", qUtf8Printable(file.path));
    return Fail(file.tag);
  }
  // Moves on only after a successful write, so a refused packet leaves the expected offset
  // unchanged.
  file.counter += length;
  ShowProgress(file);
  return true;
}

bool NFileTransfer::CloseFile(Received& file) {
  const std::optional<QString> name = file.file->Finish(file.name);
  // Only after Finish, as destroying an unfinished file removes it.
  file.file.reset();
  if (!name) return Fail(file.tag);
  qInfo("The file \"%s\" has been received. Closing the connection.", qUtf8Printable(*name));
  file.name = *name;
  file.done = true;
  services_.history().ChangeFile(file.tag, kFileReceived);
  return true;
}

void NFileTransfer::ShowProgress(Received& file) {
  const float share = static_cast<float>(file.counter) / static_cast<float>(file.size) * static_cast<float>(kFull);
  // The cap is needed because four counted characters stand for three bytes: 4000 characters of a
  // 3000-byte file would give 133. The size is never 0, since ParseOffer refuses that.
  const int progress = std::min(kFull, static_cast<int>(share));
  // The rows are searched only when the whole percentage changes, not for each packet.
  if (progress == file.progress) return;
  file.progress = progress;
  SmsMessagesModel& rows = services_.history().messages();
  for (int row = 0; row < rows.rowCount(); ++row) {
    if (rows.message(row).fileTag().compare(file.tag, Qt::CaseInsensitive) == 0)
      rows.setData(rows.index(row), progress, SmsMessagesModel::kProgressRole);
  }
}

}  // namespace contacts
