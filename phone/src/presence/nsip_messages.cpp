// NSIP(_handler): received MESSAGEs (texts to the message store, file packets to the file transfer) and failed
// ones, and the block list of callers and senders.
#include <osipparser2/osip_parser.h>

#include <QtDebug>

#include "engine/media/settings/setting_keys.h"
#include "phone/message_class.h"
#include "phone/npreferences.h"
#include "phone/nsip.h"
#include "platform/user_defaults.h"
#include "support/notice_texts.h"
#include "support/sip_parties.h"

namespace phone {

namespace {

// Sorts the MESSAGE requests that arrive and those that failed on their way out. An arriving one
// passes the block check and then goes, by its type, to the file transfer or to the book and the
// notices; a refusal is written into the request's own status_code, not returned. A failed one is
// sorted by the type of its answer, not of the request. The collaborators in seams_ may be null,
// so each use is guarded.
constexpr int kCallerList = 2;
constexpr int kRefused = 403;
constexpr int kNotAcceptable = 406;

// A null request, or one without a method, counts as no MESSAGE. The comparison is case-sensitive,
// as SIP methods are.
bool is_message(const osip_message_t* request) {
  return request != nullptr && request->sip_method != nullptr && qstrcmp(request->sip_method, "MESSAGE") == 0;
}

bool is_file_packet(int type) { return type == kFileOffer || type == kFileData || type == kFileAnswer; }

// A file packet from one of the user's own logged-in accounts, whose From names the address's host without a port.
bool from_own_account(const Party& from) {
  for (const ServerPtr& server : NSIP::LoggedServers()) {
    // The port is cut off before comparing: an account at "example.org:5070" matches a From host
    // of "example.org".
    const QString host = server->text("address").section(QLatin1Char(':'), 0, 0);
    if (host == from.host && server->text("user") == from.user) return true;
  }
  return false;
}

}  // namespace

// Looks the person up twice, first by number and then by the name the book has for it, so an entry
// of either kind blocks. A number without a book name skips the second lookup.
bool NSIP::IsPersonBlocked(const QString& user) const {
  if (!defaults_.boolean(setting::kBlock2Enabled)) return false;
  if (preferences_.IsBlock(kCallerList, user, nullptr)) return true;
  const QString name = seams_.book != nullptr ? seams_.book->NameForNumber(user) : QString();
  return !name.isEmpty() && preferences_.IsBlock(kCallerList, name, nullptr);
}

// The subscription check comes first and so also sees events that are dropped further down.
void NSIP::IMMessage(sipua::sipua_event& event) {
  CheckWhoSubscribeMe(event);
  osip_message_t* request = event.request;
  const int type = IMType(request);
  if (!is_message(request) || type > kFileAnswer) return;
  const Party from = from_party(request);
  if (IsPersonBlocked(from.user)) {
    qInfo("Message from %s - blocked by Tavrinolex.", from.user.toUtf8().constData());
    return;
  }
  if (is_file_packet(type)) {
    if (from_own_account(from)) {
      // MessageFailure drops a file packet answered with this same code without telling the file
      // transfer.
      request->status_code = kNotAcceptable;
    } else if (type == kFileAnswer) {
      if (seams_.files != nullptr) seams_.files->MessageReceived(request);
    } else {
      const bool on_screen = seams_.book != nullptr && seams_.book->MessagesTabShown();
      // Only offers and data can be refused with 403, either by the file transfer or because there
      // is none; a file answer leaves the status untouched.
      if (seams_.files == nullptr || !seams_.files->Receive(request, type == kFileOffer, on_screen))
        request->status_code = kRefused;
    }
    return;
  }
  const QByteArray content = IMContent(request);
  // Tests for null, not for empty: a MESSAGE with an empty but present content is still delivered.
  if (content.isNull()) return;
  const QString user = from.has_user() ? from.user : QStringLiteral("?");
  if (seams_.book != nullptr) seams_.book->IncommingSMS(QString::fromUtf8(content), user, from.host, type);
  if (seams_.notices == nullptr) return;
  const QString name = seams_.book != nullptr ? seams_.book->NameForNumber(user) : QString();
  seams_.notices->SendEventToGrowl(platform::TextFor(NoticeTexts(), "GrowlSmsInA"),
                                   platform::TextFor(NoticeTexts(), "GrowlSmsIn").arg(name.isEmpty() ? user : name),
                                   notice_text(content, type));
}

// The request is the user's own outgoing one, so the other side is in its To, not in its From.
void NSIP::MessageFailure(const sipua::sipua_event& event) {
  const osip_message_t* request = event.request;
  const Party to = to_party(request);
  if (!is_message(request) || !to.has_user()) return;
  const osip_message_t* answer = event.response;
  const QString reason =
      answer != nullptr && answer->reason_phrase != nullptr ? QString::fromUtf8(answer->reason_phrase) : QString();
  // The answer's class, not the request's: an answer without Content-Type makes even a file MESSAGE a text failure.
  const int type = IMType(answer);
  if (type == kFileOffer || type == kFileData) {
    if (answer == nullptr || answer->status_code == kNotAcceptable) {
      qInfo("406 Received.");
      return;
    }
    if (seams_.files != nullptr) seams_.files->MessageFailure(request, type == kFileOffer, reason);
    return;
  }
  if (seams_.messages == nullptr) return;
  // A file MESSAGE can end up here as a text failure, so the file transfer is asked for a tag;
  // without it the tag is empty.
  const QString tag = seams_.files != nullptr ? seams_.files->GetFrom(request) : QString();
  seams_.messages->MessageFailureToUser(to.user, reason, to.host, QString::fromUtf8(IMContent(request)), tag);
}

}  // namespace phone
