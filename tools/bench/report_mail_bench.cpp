// One crash report mail with the given trace file as its trace attachment, sent through the SMTP client to the
// relay given as "host:port"; the exit status says whether the relay took it. run_report_mail_bench.sh times it
// beside curl sending the same message to the same server.
#include <QFile>
#include <cstdio>

#include "app/CrashReport/smtp_client.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: report_mail_bench HOST:PORT TRACE_FILE\n");
    return 2;
  }
  QFile trace(QString::fromLocal8Bit(argv[2]));
  if (!trace.open(QIODevice::ReadOnly)) return 2;
  const QString relay = QString::fromLocal8Bit(argv[1]);
  app::CSMTPClient client({relay, relay, QStringLiteral("crash@example.org"), QStringLiteral("support@example.org")});
  if (client.SendMail(true, QStringLiteral("Exception Type:  SIGSEGV\nBacktrace:\n#0 main\n"),
                      QString::fromUtf8(trace.readAll()), QStringLiteral("user@example.org"), QString(),
                      QStringLiteral("The call dropped and the program quit")))
    return 0;
  std::fprintf(stderr, "%s\n", client.error().toLocal8Bit().constData());
  return 1;
}
