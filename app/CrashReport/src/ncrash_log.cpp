// The report window: filling it, detaching attachments and sending the mail off the main thread.
#include "app/CrashReport/ncrash_log.h"

#include <QAbstractButton>
#include <QDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QStringDecoder>
#include <QThread>
#include <cstdio>
#include <memory>

#include "app/CrashReport/crash_handler.h"
#include "app/CrashReport/crash_log_tags.h"
#include "app/CrashReport/crash_reports.h"
#include "app/CrashReport/smtp_client.h"
#include "app/CrashReport/user_email.h"
#include "app/Support/app_help.h"
#include "app/Widgets/view_tag.h"
#include "engine/media/settings/setting_keys.h"
#include "phone/ntrace.h"
#include "platform/key_texts.h"
#include "platform/user_defaults.h"
#include "ui_CrashLog.h"

namespace app {

namespace {

// Runs the report window from filling it to the end of the send. OpenCrash loads the texts and
// sets iSupport, which later decides the relay, the wording and whether ShowCrash is stored. Send
// copies what the worker thread needs out of the widgets and settings, and finish_send brings the
// result back to the main thread. sender_thread_ is non-null just while a send is under way and so
// blocks a second one.
constexpr char kBundleName[] = "Tavrinolex";

constexpr platform::KeyText kTexts[] = {
    {"CrashFound", "Tavrinolex quit unexpectedly the last time it ran"},
    {"Support", "Support request"},
    {"DescProblem", "Describe the problem. The SIP trace of this run helps the makers find its cause."},
    {"DescCrash",
     "Tell the makers what you were doing when it happened; the crash report and the SIP trace go with "
     "your comments."},
};

// Replaces the first "-APP-" alone; the 5 skips the length of that marker. A text without it comes
// back unchanged.
QString replace_app(const QString& text) {
  qsizetype at = text.indexOf(QLatin1String("-APP-"));
  return at < 0 ? text : text.left(at) + QLatin1String(kBundleName) + text.mid(at + 5);
}

// Collects what the trace file gives.
class TraceText final : public phone::TraceTextSink {
 public:
  void clear() override { text.clear(); }
  void append(const QString& more) override { text += more; }
  QString text;
};

}  // namespace

std::span<const platform::KeyText> CrashLogTexts() { return kTexts; }

NCrashLog::NCrashLog(platform::UserDefaults& defaults, QObject* parent)
    : QObject(parent),
      defaults_(defaults),
      iWindowCrash(std::make_unique<QDialog>()),
      ui_(std::make_unique<Ui::CrashLog>()) {
  // Has to come first: awakeFromNib and the connections below use the widgets it creates.
  ui_->setupUi(iWindowCrash.get());
  awakeFromNib();
  for (QAbstractButton* box : std::initializer_list<QAbstractButton*>{ui_->attachReport, ui_->attachTrace})
    connect(box, &QAbstractButton::toggled, this, [this, box] { Attach(box); });
  // Both buttons end in Send, which tells them apart by their tags, just as Attach does with the
  // two check boxes.
  for (QAbstractButton* button : std::initializer_list<QAbstractButton*>{ui_->sendButton, ui_->cancelButton})
    connect(button, &QAbstractButton::clicked, this, [this, button] { Send(button); });
}

NCrashLog::~NCrashLog() {
  if (sender_thread_ != nullptr) {
    // Disconnecting first keeps finish_send from being called on an object being destroyed. The
    // wait is needed because a QThread must not be deleted while it runs.
    sender_thread_->disconnect(this);
    sender_thread_->wait();
    delete sender_thread_;
  }
}

void NCrashLog::awakeFromNib() {
  // Called twice because each call replaces one marker, so a title with two of them is filled in
  // completely.
  iWindowCrash->setWindowTitle(replace_app(replace_app(iWindowCrash->windowTitle())));
  if (auto* intro = qobject_cast<QLabel*>(viewWithTag(iWindowCrash.get(), CrashLogTag::kIntro)))
    intro->setText(replace_app(intro->text()));
}

void NCrashLog::OpenCrash(const QString& heading) {
  // Without a known address the field keeps what it holds; the report and trace views below
  // likewise keep their text when nothing could be read.
  if (const QString address = GetUserEmail(); !address.isEmpty()) ui_->iCrashEMail->setText(address);
  const QFont font(QFontDatabase::hasFamily(QStringLiteral("Lucida Grande")) ? QStringLiteral("Lucida Grande")
                                                                             : QStringLiteral("Arial"),
                   10);
  ui_->iReport->setFont(font);
  ui_->iTrace->setFont(font);
  if (const QString report = GetReport(); !report.isEmpty()) ui_->iReport->setPlainText(report);
  if (const QString trace = GetTrace(); !trace.isEmpty()) ui_->iTrace->setPlainText(trace);
  // Set before the texts are chosen, and read again by Send and store_show_crash. A null heading
  // does not equal "Support", so the window opened that way sends to the crash relay.
  iSupport = heading == QLatin1String("Support");
  ui_->iMessage->setText(platform::TextFor(CrashLogTexts(), iSupport ? "DescProblem" : "DescCrash"));
  if (!heading.isNull()) {
    ui_->iDontShow->setVisible(!iSupport);
    ui_->iTitle->setText(iSupport ? platform::TextFor(CrashLogTexts(), "Support") : heading);
  } else {
    ui_->iTitle->setText(platform::TextFor(CrashLogTexts(), "Support"));
    defaults_.set(setting::kShowCrash, 1);
  }
  // Blocks here in a nested event loop, which also delivers the worker's finished signal while the
  // window is open.
  iWindowCrash->exec();
}

void NCrashLog::OpenSupport() { OpenCrash(QStringLiteral("Support")); }

void NCrashLog::Attach(QAbstractButton* sender) {
  const int tag = Tag(sender);
  if (tag != CrashLogTag::kAttachReport && tag != CrashLogTag::kAttachTrace) return;
  QPlainTextEdit* view = tag == CrashLogTag::kAttachReport ? ui_->iReport : ui_->iTrace;
  // A reference to the member, so that switching off and on again uses the same slot. Edits made
  // in the view before switching off are kept with the text.
  QString& kept = tag == CrashLogTag::kAttachReport ? iReportValue : iTraceValue;
  if (sender->isChecked()) {
    view->setPlainText(kept);
  } else {
    kept = view->toPlainText();
    view->clear();
  }
}

void NCrashLog::store_show_crash() {
  // A support request leaves the setting alone.
  if (!iSupport) defaults_.set(setting::kShowCrash, ui_->iDontShow->isChecked() ? 1 : 0);
}

void NCrashLog::set_busy(bool busy) {
  ui_->sendButton->setEnabled(!busy);
  ui_->cancelButton->setEnabled(!busy);
  if (busy) {
    StartProgress(ui_->iCrashProg);
  } else {
    ui_->iCrashProg->hide();
  }
}

void NCrashLog::Send(QAbstractButton* sender) {
  // While a mail is being sent neither sending nor cancelling gets through.
  if (sender_thread_ != nullptr) return;
  if (Tag(sender) != CrashLogTag::kSend) {
    store_show_crash();
    iWindowCrash->done(0);
    return;
  }
  const bool crash = !iSupport;
  // The settings are read here because the defaults belong to the main thread; the worker gets a
  // copy.
  const MailRelays relays = MailRelays::FromDefaults(defaults_);
  if (!relays.IsComplete(crash)) {
    ui_->iMessage->setText(crash ? tr("No mail relay or recipient for crash reports is set: nothing was sent.")
                                 : tr("No mail relay or recipient for support requests is set: nothing was sent."));
    return;
  }
  set_busy(true);
  // Shared by the worker, which fills it, and the finished handler, which reads it. No lock is
  // needed, since the handler runs after the worker's function has returned.
  auto result = std::make_shared<std::pair<bool, QString>>();
  // The captures read the widgets now, on the main thread, and the worker touches none of them.
  // The null subject makes SendMail build one from the comments.
  sender_thread_ =
      QThread::create([relays, result, crash, report = ui_->iReport->toPlainText(), trace = ui_->iTrace->toPlainText(),
                       from = ui_->iCrashEMail->text(), comments = ui_->iText->toPlainText()] {
        CSMTPClient client(relays);
        result->first = client.SendMail(crash, report, trace, from, QString(), comments);
        result->second = client.error();
      });
  // With this object as context the handler runs on the main thread, though the signal comes from
  // the worker. Connected before start, so that a quick end is not missed.
  connect(sender_thread_, &QThread::finished, this, [this, result] { finish_send(result->first, result->second); });
  sender_thread_->start();
}

void NCrashLog::finish_send(bool sent, const QString& error) {
  // Deleted later, not at once, because this runs in answer to the thread's own signal. The
  // pointer is cleared right away so that is_sending() is false and another try can start.
  sender_thread_->deleteLater();
  sender_thread_ = nullptr;
  set_busy(false);
  if (sent) {
    store_show_crash();
    iWindowCrash->done(1);
  } else {
    // The comments stay in the window for another try.
    ui_->iMessage->setText(tr("The report was not sent. %1").arg(error));
  }
  // Comes last, so that a slot finds the window and the sending state already settled.
  Q_EMIT SendFinished(sent);
}

QString NCrashLog::GetReport() {
  const std::optional<QString> path = NewestReport(CrashReportsFolder());
  if (!path) return {};
  // The deleter closes the file on each way out, including the early return for an empty read.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(QFile::encodeName(*path).constData(), "rb"),
                                                       &std::fclose);
  if (file == nullptr) return {};
  const qint64 size = QFileInfo(*path).size();
  // One byte more than is read, so the text always ends in a NUL. A file of 100,000 bytes gets a
  // buffer of 65,537 and 65,536 are read; an empty file reads nothing and gives an empty text.
  QByteArray buffer(static_cast<qsizetype>(std::min(size, kMostReportBytes) + 1), '\0');
  if (ReadLastLog(file.get(), buffer.data(), static_cast<size_t>(buffer.size() - 1)) == 0) return {};
  // A stateful decoder keeps back a character cut at the end instead of giving a replacement for it.
  QStringDecoder decoder(QStringDecoder::Utf8);
  // The view built from a plain pointer stops at the first NUL, which drops the part ReadLastLog
  // zeroed.
  return decoder(QByteArrayView(buffer.constData()));
}

QString NCrashLog::GetTrace() {
  // The position goes from the close to the reopening, so that the trace carries on where it
  // stood. If reopening fails, the result is empty.
  const qint64 position = phone::NTrace::CloseTraceFile();
  if (!phone::NTrace::OpenTraceFile(false, position)) return {};
  TraceText trace;
  phone::NTrace::LoadTextInto(trace);
  return trace.text;
}

bool NCrashLog::HadCrashed(platform::UserDefaults& defaults) { return HadCrashedIn(CrashReportsFolder(), defaults); }

}  // namespace app
