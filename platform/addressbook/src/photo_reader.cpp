// Reading a contact's picture without following it anywhere but a local regular file.
#include "photo_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QImageReader>

#include "common/unique_fd.h"
#include "log.h"

namespace addressbook {
namespace {

// Decoding may take this much memory at most (a 16 MiB file can claim far more).
constexpr int kDecodeLimitMiB = 64;

struct PhotoFree {
  void operator()(EContactPhoto* photo) const { e_contact_photo_free(photo); }
};

// The file's bytes when it is a regular file of at most kMaxPhotoBytes; an empty array and a reason otherwise.
QByteArray ReadLocalFile(const char* uri, const char** reason) {
  gchar* path = g_filename_from_uri(uri, nullptr, nullptr);
  if (path == nullptr) {
    *reason = "is no local file: URI";
    return {};
  }
  // Non-blocking, so that a FIFO's open does not wait for a writer.
  const tvx::UniqueFd fd(open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  g_free(path);
  if (!fd.valid()) {
    *reason = "cannot be opened";
    return {};
  }
  struct stat info {};
  if (fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    *reason = "is no regular file";
    return {};
  }
  if (info.st_size > kMaxPhotoBytes) {
    *reason = "is over 16 MiB";
    return {};
  }
  QByteArray bytes(static_cast<qsizetype>(info.st_size), Qt::Uninitialized);
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t got = read(fd.get(), bytes.data() + done, static_cast<size_t>(bytes.size() - done));
    if (got <= 0) break;
    done += got;
  }
  bytes.truncate(done);
  return bytes;
}

QByteArray PhotoBytes(const EContactPhoto& photo, const char** reason) {
  if (photo.type == E_CONTACT_PHOTO_TYPE_INLINED) {
    if (photo.data.inlined.length > static_cast<gsize>(kMaxPhotoBytes)) {
      *reason = "is over 16 MiB";
      return {};
    }
    return {reinterpret_cast<const char*>(photo.data.inlined.data), static_cast<qsizetype>(photo.data.inlined.length)};
  }
  if (photo.data.uri == nullptr || g_ascii_strncasecmp(photo.data.uri, "file:", 5) != 0) {
    *reason = "names no file: URI";
    return {};
  }
  return ReadLocalFile(photo.data.uri, reason);
}

}  // namespace

QImage ReadPhoto(EContact* contact, const QString& uid) {
  const std::unique_ptr<EContactPhoto, PhotoFree> photo(
      static_cast<EContactPhoto*>(e_contact_get(contact, E_CONTACT_PHOTO)));
  if (!photo) return {};
  const char* reason = "cannot be decoded";
  QByteArray bytes = PhotoBytes(*photo, &reason);
  QImage image;
  if (!bytes.isEmpty()) {
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer);
    reader.setAllocationLimit(kDecodeLimitMiB);
    image = reader.read();
  }
  if (image.isNull()) qCWarning(lcAddressBook) << "contact" << uid << ": its PHOTO" << reason << "; no picture";
  return image;
}

}  // namespace addressbook
