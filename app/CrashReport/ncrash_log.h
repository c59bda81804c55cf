// NCrashLog: the crash and support report window. It shows the newest crash report and the SIP trace beside the
// user's comments and mails them, with the SMTP client, to the relay the settings name.
//
// Main thread only. The controller owns its window; the caller owns the controller (OpenCrash returns when the
// modal run ends).
#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <span>

#include "platform/key_texts.h"

class QAbstractButton;
class QDialog;
class QThread;

namespace Ui {
class CrashLog;
}

namespace platform {
class UserDefaults;
}

namespace app {

// The window's key-to-text table (keys "CrashFound", "Support", "DescProblem" and "DescCrash"), for
// platform::TextFor. Any thread; a constant table.
std::span<const platform::KeyText> CrashLogTexts();

class NCrashLog : public QObject {
  Q_OBJECT

 public:
  // Loads the layout "CrashLog" (the bundle name put in place of "-APP-"); `defaults` must outlive the controller.
  explicit NCrashLog(platform::UserDefaults& defaults, QObject* parent = nullptr);
  // Waits for a mail still being sent (its dialogue is bounded).
  ~NCrashLog() override;

  // Fills the window and runs it modally until it is closed. `heading`: the text of "CrashFound" at start-up,
  // null from the main window's command (which also stores ShowCrash 1), or "Support" for a support request.
  void OpenCrash(const QString& heading);
  void OpenSupport();

  // The check box tagged kAttachReport or kAttachTrace (crash_log_tags.h): off keeps the view's text aside and
  // empties the view, on puts the kept text back.
  void Attach(QAbstractButton* sender);
  // The button tagged kSend sends the mail on a worker thread and closes the window when the relay took it (on failure
  // the window stays open and says why); any other tag cancels. Outside a support request ShowCrash is then set from
  // the check box.
  void Send(QAbstractButton* sender);

  // The newest crash report, at most 65,536 bytes and cut before "Binary Images"; empty when none can be read.
  static QString GetReport();
  // The SIP trace ring file, oldest part first; empty when it cannot be read. The trace file is closed for the read
  // and opened again where it stood.
  static QString GetTrace();
  // Whether a crash report newer than LastCrashDate exists (and, if so, stores its date there).
  static bool HadCrashed(platform::UserDefaults& defaults);

  QDialog* window() const { return iWindowCrash.get(); }
  bool is_sending() const { return sender_thread_ != nullptr; }

 Q_SIGNALS:
  // A send ended: whether the relay took the mail.
  void SendFinished(bool sent);

 private:
  void awakeFromNib();
  void finish_send(bool sent, const QString& error);
  void set_busy(bool busy);
  void store_show_crash();

  platform::UserDefaults& defaults_;
  std::unique_ptr<QDialog> iWindowCrash;
  std::unique_ptr<Ui::CrashLog> ui_;
  bool iSupport = false;
  QString iReportValue;
  QString iTraceValue;
  QThread* sender_thread_ = nullptr;  // owned by this object while a mail is sent
};

}  // namespace app
