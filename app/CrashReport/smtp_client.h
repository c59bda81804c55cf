// CSMTPClient: delivers one report mail (a crash report or a support request) to the relay the settings name.
//
// The dialogue blocks the calling thread for several seconds (every reply may cost up to 0.8 s of waiting), so the
// report window runs it on a worker thread; an instance is used by one thread at a time.
#pragma once

#include <QString>
#include <memory>
#include <string>

namespace platform {
class UserDefaults;
}

namespace app {

class SmtpConnection;
class MailDataStream;

// Where report mails go: "host" or "host:port" (port 25 by default) and the recipients' addresses.
struct MailRelays {
  QString crash_relay;
  QString support_relay;
  QString crash_to;
  QString support_to;

  // The settings smtpCrashRelay, smtpSupportRelay, smtpCrashTo and smtpSupportTo. Main thread.
  static MailRelays FromDefaults(const platform::UserDefaults& defaults);
  // Whether relay and recipient of the kind are both set.
  bool IsComplete(bool crash) const;
};

class CSMTPClient {
 public:
  explicit CSMTPClient(MailRelays relays);
  virtual ~CSMTPClient();
  CSMTPClient(const CSMTPClient&) = delete;
  CSMTPClient& operator=(const CSMTPClient&) = delete;

  // Sends one mail: to the crash relay and recipient when `crash`, else to the support ones. `report` and `trace`
  // are the two attachments (a null text leaves the attachment out of a support request), `sender` the user's
  // address, `subject` may be null or empty (made from the comments then). True when the relay took the mail (250
  // after the end of data); on false, error() says what failed. Nothing is sent while the relay or the recipient is
  // not set.
  bool SendMail(bool crash, const QString& report, const QString& trace, const QString& sender, const QString& subject,
                const QString& comments);

  // What made the last SendMail fail; empty after a success.
  const QString& error() const { return error_; }

  // The user's address for the report window's sender field.
  static QString GetUserEmail();

 private:
  struct Mail;
  bool InitConnection(const Mail& mail);
  bool Greet();
  bool SendBody(MailDataStream& data, const Mail& mail);
  bool SendAttachement(MailDataStream& data, const Mail& mail, const QString& content, const char* file_name);
  bool CloseConnection(MailDataStream& data, const Mail& mail);
  // Sends "command argument" (or the bare command) and checks the reply's class.
  bool Command(const std::string& line, int expected_class);
  bool Expect(int expected_class, const char* step);
  bool fail(const QString& why);

  MailRelays relays_;
  std::unique_ptr<SmtpConnection> connection_;
  QString error_;
};

}  // namespace app
