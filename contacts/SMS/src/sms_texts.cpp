// The message pane's key-to-text table.
#include "contacts/SMS/sms_texts.h"

#include <QLatin1String>
#include <array>
#include <utility>

namespace contacts {

namespace {

// Holds the pane's wording under short keys, which SmsText looks up from the top, taking the first
// match. Placeholders such as %1 stay in the returned text for the caller to fill.
constexpr std::array<std::pair<const char*, const char*>, 24> kTexts = {{
    {"SMSerror2", "Error"},
    {"Me", "Me"},
    {"USRin", "Online"},
    {"USOut", "Offline"},
    {"USMessage", "Status"},
    {"SMSError", "The message to %1 was not sent"},
    {"FileError", "The file could not be sent"},
    {"FileSend0", "Offering the file to %1"},
    {"FileSend1", "Sending %1"},
    {"FileSend2", "Sent %1"},
    {"FileSend3", "%1 was not transferred"},
    {"FileRecv0", "%1 offers the file %2"},
    {"FileRecv1", "Receiving %1"},
    {"FileRecv2", "Received %1"},
    {"SMSadd", "New conversation"},
    {"SMSrmv", "Remove the conversation"},
    {"SMSapp", "Add"},
    {"SMSabt", "Cancel"},
    {"SMSremconv1", "Remove this conversation?"},
    {"SMSremconv2", "All its messages are removed."},
    {"BtnRemove", "Remove"},
    {"BtnCancel", "Cancel"},
    {"SMSStoreFailed", "The message history cannot be kept: %1"},
    {"SMSNumber", "Number"},
}};

}  // namespace

// An unknown key comes back as its own text, so a key "Abc" without an entry shows as Abc instead
// of leaving a blank.
QString SmsText(const char* key) {
  for (const auto& [name, text] : kTexts)
    if (qstrcmp(name, key) == 0) return QString::fromUtf8(text);
  return QString::fromLatin1(key);
}

}  // namespace contacts
