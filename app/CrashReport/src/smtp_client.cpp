// The SMTP dialogue of one report mail: EHLO (HELO for a relay that refuses it), STARTTLS when offered, the envelope,
// the MIME body streamed in chunks and the end of data.
#include "app/CrashReport/smtp_client.h"

#include <QDateTime>

#include "app/CrashReport/user_email.h"
#include "app/Support/app_help.h"
#include "engine/media/settings/setting_keys.h"
#include "mail_text.h"
#include "phone/npreferences.h"
#include "platform/user_defaults.h"
#include "smtp_connection.h"

namespace app {

namespace {

// Delivers one mail over a single connection. SendMail fixes all texts first, then InitConnection
// runs the dialogue up to DATA, SendBody and SendAttachement stream the parts, and CloseConnection
// ends the data and waits for the relay's verdict. This order is fixed by the protocol, and the
// first step to fail ends the mail: fail notes the reason, closes the connection and gives false,
// which the callers pass on.
constexpr int kDefaultPort = 25;
constexpr char kReportFile[] = "Tvx_Log.txt";
constexpr char kTraceFile[] = "Tvx_TraceLog.txt";
const std::string kRule(33, '=');

struct HostPort {
  std::string host;
  int port = kDefaultPort;
};

// "mail:587" gives host "mail" and port 587. When the part after the last colon is no port from 1
// to 65535, as in "mail:abc" or "mail:70000", the whole text stays the host and the port is 25.
HostPort split_relay(const QString& relay) {
  HostPort result{relay.toStdString()};
  qsizetype colon = relay.lastIndexOf(QLatin1Char(':'));
  bool ok = false;
  int port = colon > 0 ? relay.mid(colon + 1).toInt(&ok) : 0;
  if (ok && port > 0 && port < 65536) result = {relay.left(colon).toStdString(), port};
  return result;
}

// Whether an EHLO reply lists the STARTTLS keyword on one of its lines ("250-STARTTLS").
bool offers_starttls(const std::string& reply) {
  QString text = QString::fromStdString(reply);
  for (const QString& line : text.split(QLatin1Char('\n'))) {
    // The first four characters are the code and its separator: "250-STARTTLS" leaves "STARTTLS",
    // and trimming drops the CR left by the split at LF.
    if (line.mid(4).trimmed().compare(QLatin1String("STARTTLS"), Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

std::string system_block() {
  // The OS version is printed in base 16. The last three texts go in with one arg call, so that a
  // "%1" inside one of them is not filled by the next.
  QString facts = QStringLiteral("Date: %1\r\nOSX version: %2\r\n%3 version: %4\r\nProcessor: %5")
                      .arg(QDateTime::currentDateTime().toString(Qt::RFC2822Date))
                      .arg(phone::NPreferences::OSVersion(), 0, 16)
                      .arg(QStringLiteral("Tavrinolex"), QStringLiteral(TVX_BUNDLE_LEVEL_VERSION), GetProcessorArch());
  // Goes out unchanged by the stream, so it has to bring its own CR LF line ends, and none of its
  // lines may begin with a period.
  return "\r\n\r\n\r\n\r\n" + kRule + "\r\n" + facts.toStdString() + "\r\n" + kRule + "\r\n\r\n\r\n\r\n";
}

}  // namespace

// The mail's texts, fixed before the dialogue starts.
struct CSMTPClient::Mail {
  HostPort relay;
  std::string sender;
  std::string recipient;
  std::string subject;
  std::string text_part;
  std::string system;
  std::string boundary;
};

MailRelays MailRelays::FromDefaults(const platform::UserDefaults& defaults) {
  return {defaults.string(setting::kSmtpCrashRelay), defaults.string(setting::kSmtpSupportRelay),
          defaults.string(setting::kSmtpCrashTo), defaults.string(setting::kSmtpSupportTo)};
}

bool MailRelays::IsComplete(bool crash) const {
  return crash ? !crash_relay.isEmpty() && !crash_to.isEmpty() : !support_relay.isEmpty() && !support_to.isEmpty();
}

CSMTPClient::CSMTPClient(MailRelays relays)
    : relays_(std::move(relays)), connection_(std::make_unique<SmtpConnection>()) {}

CSMTPClient::~CSMTPClient() = default;

// The qualifier matters: without it the name would mean this member, and the call would never end.
QString CSMTPClient::GetUserEmail() { return app::GetUserEmail(); }

bool CSMTPClient::fail(const QString& why) {
  // Keeps the first reason, which names the step that failed; a later fail on the way out cannot
  // replace it.
  if (error_.isEmpty()) error_ = why;
  connection_->Close();
  return false;
}

bool CSMTPClient::Expect(int expected_class, const char* step) {
  SmtpReply reply = connection_->ReadReply();
  // Any code of the class will do, so 250 and 220 both satisfy class 2. Code 0 stands for no
  // answer and gets its own message.
  if (reply.code != 0 && reply.reply_class() == expected_class) return true;
  if (reply.code == 0) return fail(QStringLiteral("The mail relay did not answer %1.").arg(QLatin1String(step)));
  return fail(QStringLiteral("The mail relay refused %1: %2")
                  .arg(QLatin1String(step), QString::fromUtf8(reply.text).trimmed()));
}

bool CSMTPClient::Command(const std::string& line, int expected_class) {
  if (!connection_->Send(line + "\r\n")) return fail(QStringLiteral("The mail relay closed the connection."));
  // Names the step by the command's first word: "MAIL FROM: <...>" is reported as "MAIL". "DATA"
  // has no blank and is taken whole.
  return Expect(expected_class, line.substr(0, line.find(' ')).c_str());
}

bool CSMTPClient::Greet() {
  // Not sent through Command, which would close the connection on a refusal; here a refusal leads
  // to HELO instead. The reply's text is also needed to look for STARTTLS.
  if (!connection_->Send("EHLO helo\r\n")) return fail(QStringLiteral("The mail relay closed the connection."));
  SmtpReply reply = connection_->ReadReply();
  if (reply.code == 0) return fail(QStringLiteral("The mail relay did not answer EHLO."));
  if (reply.reply_class() != 2) return Command("HELO helo", 2);
  if (!offers_starttls(reply.text)) return true;
  // Once TLS is offered the mail goes over TLS or not at all.
  if (!Command("STARTTLS", 2)) return false;
  if (!connection_->StartTls())
    return fail(
        QStringLiteral("No secure connection to the mail relay: %1").arg(QString::fromStdString(connection_->error())));
  // The session starts afresh after the TLS handshake, so the client has to greet again before the
  // envelope.
  return Command("EHLO helo", 2);
}

bool CSMTPClient::InitConnection(const Mail& mail) {
  if (!connection_->Connect(mail.relay.host, mail.relay.port))
    return fail(
        QStringLiteral("No connection to the mail relay: %1").arg(QString::fromStdString(connection_->error())));
  // The chain stops at the first refusal. The relay's own greeting is awaited before EHLO, and
  // DATA expects class 3 (354), which means that the relay now wants the mail's text.
  return Expect(2, "the connection") && Greet() && Command("MAIL FROM: <" + mail.sender + ">", 2) &&
         Command("RCPT TO: <" + mail.recipient + ">", 2) && Command("DATA", 3);
}

bool CSMTPClient::SendBody(MailDataStream& data, const Mail& mail) {
  // These values can stand in header lines because SendMail has already removed or replaced their
  // line breaks. The CR LF that begins the next write makes the empty line that ends the headers.
  data.Write("From: " + mail.sender + "\r\nSubject: " + mail.subject + "\r\nTo: " + mail.recipient +
             "\r\nMIME-Version: 1.0\r\nContent-type: multipart/mixed; boundary=" + mail.boundary + "\r\n");
  data.Write("\r\n--" + mail.boundary + "\r\n" + TextPartHeaders(mail.text_part) + "\r\n\r\n");
  data.Write(mail.text_part, MailDataStream::LineEnds::kNormalize);
  data.Write("\r\n" + mail.system);
  // Write reports nothing, so this Flush is where a failed send of an earlier chunk comes to light
  // too.
  return data.Flush() || fail(QStringLiteral("The mail relay stopped taking the mail."));
}

bool CSMTPClient::SendAttachement(MailDataStream& data, const Mail& mail, const QString& content,
                                  const char* file_name) {
  std::string text = content.toStdString();
  // The comparison below is between pointers, so a caller has to pass the constant kReportFile
  // itself, not an equal text.
  if (text.empty())
    text = file_name == kReportFile ? "Tavrinolex CrashLog not available." : "Tavrinolex SIP trace not available.";
  // Added before the headers are made, and also expanded by kEachByte, so the part ends with two
  // line ends.
  text += "\r\n";
  data.Write("\r\n--" + mail.boundary + "\r\n" + TextPartHeaders(text) +
             "\r\nContent-Disposition: attachment; filename=" + file_name + "\r\n\r\n");
  data.Write(text, MailDataStream::LineEnds::kEachByte);
  return data.Flush() || fail(QStringLiteral("The mail relay stopped taking the mail."));
}

bool CSMTPClient::CloseConnection(MailDataStream& data, const Mail& mail) {
  // The "--" after the boundary closes the multipart, and the lone period ends the data. Written
  // unchanged, since a doubled period would leave the relay waiting for more.
  data.Write("\r\n--" + mail.boundary + "--\r\n.\r\n");
  if (!data.Flush()) return fail(QStringLiteral("The mail relay stopped taking the mail."));
  if (!Expect(2, "the mail")) return false;
  // The relay has taken the mail; a failed goodbye changes nothing.
  Command("QUIT", 2);
  // A failed QUIT has left its reason here, but error() must be empty after a success.
  error_.clear();
  connection_->Close();
  return true;
}

bool CSMTPClient::SendMail(bool crash, const QString& report, const QString& trace, const QString& sender,
                           const QString& subject, const QString& comments) {
  // Needed because fail keeps an existing text: the last mail's reason would otherwise hide this
  // one's.
  error_.clear();
  if (!relays_.IsComplete(crash))
    return fail(QStringLiteral("No mail relay or recipient is set for %1.")
                    .arg(crash ? QStringLiteral("crash reports") : QStringLiteral("support requests")));
  Mail mail;
  mail.relay = split_relay(crash ? relays_.crash_relay : relays_.support_relay);
  mail.sender = SafeSender(sender).toStdString();
  mail.recipient = SafeSender(crash ? relays_.crash_to : relays_.support_to).toStdString();
  const QString defaulted = DefaultedComments(comments);
  // Uses the defaulted comments for both kinds, so a crash mail without comments gets the subject
  // "CRASH (No user comment...)".
  QString topic = subject.isEmpty() ? SubjectFromComments(defaulted) : subject;
  // A subject given by the caller may hold line breaks, which would begin a new header line.
  topic.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
  mail.subject = HeaderValue((crash ? QStringLiteral("CRASH ") : QStringLiteral("KWR (Tvx): ")) + topic);
  // The crash mail takes the comments as typed, so with none its text is just the project line; a
  // support request gets the default sentence.
  mail.text_part = (crash ? QStringLiteral("Project: tvxcla\r\n") + comments : defaulted).toStdString();
  mail.system = system_block();
  const std::string report_bytes = report.toStdString();
  const std::string trace_bytes = trace.toStdString();
  // Checked against the bytes that will be sent, which is why the report and the trace are
  // converted beforehand.
  mail.boundary = MakeBoundary({mail.text_part, mail.system, report_bytes, trace_bytes});

  // Nothing reaches the connection through this stream before SendBody writes to it, and by then
  // the relay has accepted DATA.
  MailDataStream data([this](std::string_view bytes) { return connection_->Send(bytes); });
  if (!InitConnection(mail) || !SendBody(data, mail)) return false;
  // Null and empty differ here: a support request with an empty report still gets the attachment,
  // holding the "not available" sentence, while a null one leaves it out.
  if ((crash || !report.isNull()) && !SendAttachement(data, mail, report, kReportFile)) return false;
  if ((crash || !trace.isNull()) && !SendAttachement(data, mail, trace, kTraceFile)) return false;
  return CloseConnection(data, mail);
}

}  // namespace app
