/*
 * Checks a scheme and a desktop-entry name and records the one as the handler of the other.
 * urlh_handler_set is the checking way in: it converts both C strings with c2cf, tests them and
 * passes them to set_url_handler, which writes through SetMimeappsValue. set_url_handler makes no
 * such tests, so a direct caller must make them first: a line break or "=" in a name would change
 * the structure of the file. The only state kept is the verbose flag.
 */
#include "app/urlhandler/url_handler.h"

#include <QStringDecoder>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/urlhandler/mimeapps_list.h"

namespace urlhandler {

namespace {

constexpr char kDefaultsGroup[] = "[Default Applications]";

bool verbose_mode = false;

// Plain ASCII ranges, because QChar::isLetter and isDigit would also accept letters and digits of
// other scripts.
bool is_ascii_letter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool is_ascii_digit(QChar c) { return c >= u'0' && c <= u'9'; }

}  // namespace

void SetVerbose(bool verbose) { verbose_mode = verbose; }

bool IsUrlScheme(const QString& scheme) {
  // The first character must be a letter: "h323" passes, "3h" does not. "tel:" fails below, on its
  // colon.
  if (scheme.isEmpty() || !is_ascii_letter(scheme[0])) return false;
  return std::all_of(scheme.cbegin(), scheme.cend(), [](QChar c) {
    return is_ascii_letter(c) || is_ascii_digit(c) || c == u'+' || c == u'-' || c == u'.';
  });
}

bool IsDesktopEntryName(const QString& bundle_id) {
  // No part between dots may be empty: "org.example.App" passes, "org..App" and ".App" do not.
  if (bundle_id.isEmpty() || bundle_id.startsWith(u'.') || bundle_id.endsWith(u'.') || bundle_id.contains(u"..")) {
    return false;
  }
  return std::all_of(bundle_id.cbegin(), bundle_id.cend(), [](QChar c) {
    return is_ascii_letter(c) || is_ascii_digit(c) || c == u'.' || c == u'-' || c == u'_';
  });
}

int c2cf(const char* text, QString* out) {
  if (text == nullptr) {
    std::fprintf(stderr, "%s: null C String\n", "c2cf");
    return -1;
  }
  // Stateless makes a sequence cut off at the end of the text an error, instead of being held back
  // for a following call.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
  QString converted = decoder(QByteArrayView(text, static_cast<qsizetype>(std::strlen(text))));
  if (decoder.hasError()) {
    std::fputs("Failed to convert C string to CFStringRef\n", stderr);
    return -1;
  }
  *out = std::move(converted);
  return 0;
}

int cf2c(const QString* text, char* buffer, std::size_t size) {
  if (text == nullptr) {
    std::fprintf(stderr, "%s: null CFStringRef\n", "cf2c");
    return -1;
  }
  const QByteArray bytes = text->toUtf8();
  // One byte is kept for the NUL: a buffer of 256 takes 255 bytes of UTF-8. A longer text is
  // refused and the buffer left unwritten.
  if (size == 0 || static_cast<std::size_t>(bytes.size()) >= size) {
    std::fputs("Failed to convert CFStringRef to C String\n", stderr);
    return -1;
  }
  // The extra byte copies the NUL that QByteArray keeps after its data.
  std::memcpy(buffer, bytes.constData(), static_cast<std::size_t>(bytes.size()) + 1);
  return 0;
}

int set_url_handler(const QString& bundle_id, const QString& scheme) {
  constexpr std::size_t kMessageBytes = 256;
  char bundle_text[kMessageBytes];
  char scheme_text[kMessageBytes];
  // These copies serve the messages only. A name too long for one is printed as its placeholder,
  // while the entry below is still written from the full strings.
  if (cf2c(&bundle_id, bundle_text, sizeof bundle_text) != 0) std::strcpy(bundle_text, "bundle_id");
  if (cf2c(&scheme, scheme_text, sizeof scheme_text) != 0) std::strcpy(scheme_text, "url_scheme");
  if (verbose_mode) std::printf("setting %s as handler for %s:// URLs\n", bundle_text, scheme_text);
  const int result = SetMimeappsValue(QLatin1String(kDefaultsGroup), QStringLiteral("x-scheme-handler/") + scheme,
                                      bundle_id + QStringLiteral(".desktop"));
  if (result != 0) {
    std::fprintf(stderr, "failed to set %s as handler for %s:// (error %d)\n", bundle_text, scheme_text, result);
  }
  return result;
}

int urlh_handler_set(const char* bundle_id, const char* scheme) {
  QString bundle;
  QString scheme_text;
  // The scheme is tested first, so kBadScheme is the answer when both arguments are bad.
  if (c2cf(scheme, &scheme_text) != 0 || !IsUrlScheme(scheme_text)) return kBadScheme;
  if (c2cf(bundle_id, &bundle) != 0 || !IsDesktopEntryName(bundle)) return kBadIdentifierOrRefused;
  // A failed write shares its result with a bad identifier; the file error itself appears only on
  // stderr.
  return set_url_handler(bundle, scheme_text) == 0 ? kHandlerSet : kBadIdentifierOrRefused;
}

}  // namespace urlhandler
