// The pieces of a file-transfer MESSAGE: the From "tag" value ("file/header_T", "file/data_T:offset",
// "file/message_T"), the offer's body ("name:size:1"), the offered name made safe for the Downloads folder, and the
// Base64 text of a data body. Pure functions, any thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace contacts {

// Transfer tags longer than this are refused.
constexpr qsizetype kMaxTransferTag = 255;

struct PacketTag {
  QString tag;         // the text after the first "_" up to the first ":" after it (all of it without "_")
  quint32 offset = 0;  // the decimal number after that ":", 0 without one
};

// The transfer tag and offset of a From tag value; none when the tag is longer than kMaxTransferTag or the offset is
// not a decimal number of at most 2^32 - 1. The tag may be empty.
std::optional<PacketTag> ParsePacketTag(const QByteArray& value);

struct FileOffer {
  QByteArray name;  // as offered, folders and all
  quint32 size = 0;
};

// The first three non-empty ":" fields of an offer: name, size (decimal, not 0, at most 2^32 - 1) and the flag "1"
// (Base64 data); none otherwise.
std::optional<FileOffer> ParseOffer(const QByteArray& body);

// The last path component of an offered name, as it may stand in the Downloads folder: invalid UTF-8, control
// characters and a leading "." become "_", and it is cut to 255 bytes at a character boundary keeping its extension.
// Empty for "", "." and "..", which are refused.
QString SafeFileName(const QByteArray& offered);

// The name as it stands with " (number)" before its extension (none for 0), the part before the extension cut so
// that the whole stays within 255 bytes.
QString FittedName(const QString& name, int number);

// Whether the text is whole Base64 groups of the alphabet, "=" padding only at its end.
bool IsStrictBase64(const QByteArray& text);

}  // namespace contacts
