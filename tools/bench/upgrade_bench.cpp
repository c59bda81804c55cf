// The update from the check to the relaunch request with a 30 MB package on loopback (the Python update server of
// the tests): our downloader, signature check and installer, beside curl fetching the same four files, openssl
// pkeyutl -verify and tar -xJf doing the same steps. Runs under any Qt platform (offscreen without a display).
// Prints wall times and their ratio; nothing is compared against a limit.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/Upgrade/nupgrade_downloader.h"
#include "engine/media/settings/setting_keys.h"
#include "platform/user_defaults.h"

namespace {

// A multiple of four, which lets the payload be filled in whole 32-bit words.
constexpr qint64 kPackageBytes = qint64{30} * 1024 * 1024;
constexpr int kRuns = 3;
// The package's name in the served folder, in the manifest and in the download folder; the three
// must agree.
constexpr char kImage[] = "Tavrinolex-9.0.tar.xz";

// Runs a tool to its end, for at most five minutes. True only for a normal exit with code 0, so a
// tool that is missing, crashes or takes too long gives false. Errors pass through to the bench's
// own error stream, while ordinary output is dropped.
bool run(const QString& program, const QStringList& arguments, const QString& directory = {}) {
  QProcess process;
  process.setWorkingDirectory(directory);
  process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process.setStandardOutputFile(QProcess::nullDevice());
  process.start(program, arguments);
  return process.waitForFinished(300000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

void write(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  file.open(QIODevice::WriteOnly);
  file.write(bytes);
}

// Builds a minimal application folder: the Info.json with its version, and a stub executable. With
// the payload it is the new release to be packed; without it, the small old installation that an
// update replaces.
void make_application_folder(const QString& folder, const QString& version, bool with_payload) {
  write(folder + "/Contents/Info.json",
        QStringLiteral("{\"CFBundleIdentifier\": \"com.qelm.Tavrinolex\", \"CFBundleName\": \"Tavrinolex\", "
                       "\"CFBundleLevelVersion\": \"%1\"}\n")
            .arg(version)
            .toUtf8());
  write(folder + "/tavrinolex", "#!/bin/sh\n");
  QFile::setPermissions(folder + "/tavrinolex",
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  if (!with_payload) return;
  // Incompressible, so that the package itself is about 30 MB.
  QByteArray payload(kPackageBytes, Qt::Uninitialized);
  // The fixed seed gives the same bytes in every execution of the bench. fillRange counts words,
  // not bytes: 31457280 / 4 = 7864320.
  QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(payload.data()), payload.size() / 4);
  write(folder + "/Contents/Resources/payload.bin", payload);
}

// Needs at least one value; with the three runs made here it picks index 1 of the sorted times.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Our side: a check on demand, Download into the download folder, install now; until the relaunch is asked for.
double ours(platform::UserDefaults& defaults, const QString& application) {
  // Set by the callback that the update calls for its relaunch. Nothing is relaunched: the flag
  // only ends the loop below.
  bool restarted = false;
  QElapsedTimer timer;
  timer.start();
  upgrade::UpgradeSetting setting{&defaults, application, [&](const QString&) { restarted = true; }};
  upgrade::NUpgradeDownloader::CheckForUpgradeWithProgress(setting);
  bool downloading = false;
  bool installing = false;
  while (!restarted && timer.elapsed() < 300000) {
    // No exec() is running, so timers, network replies and windows advance only through this call;
    // it handles events for about 5 ms at a time.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Fetched anew on every pass, since there may be no current update at that moment and a kept
    // pointer could outlive its object.
    auto* update = static_cast<upgrade::NUpgradeDownloader*>(upgrade::NUpgrade::current());
    if (update == nullptr) continue;
    // The windows stand for the stages of the update: a visible details window means that the
    // check found a release, a visible install window that the package is ready. The flags make
    // each step fire once, though the window may stay visible over many passes.
    if (!downloading && update->details_window()->isVisible()) {
      downloading = true;
      update->Download();
    }
    if (!installing && update->install_window()->isVisible()) {
      installing = true;
      update->install_window()->findChild<QPushButton*>(QStringLiteral("installNowButton"))->click();
    }
  }
  // The time is returned even when the limit ran out; the message on the error stream tells such a
  // run apart.
  const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
  if (!restarted) std::fprintf(stderr, "our update did not finish\n");
  return seconds;
}

// The yardstick: the same four fetches, the signature check, the unpacking and the swap by the usual tools.
double yardstick(const QString& base, const QString& work, const QString& application, const QString& key) {
  QElapsedTimer timer;
  timer.start();
  // Each step runs only if all before it succeeded, so a failure skips the rest and is reported
  // once at the end.
  bool ok = true;
  // `base` ends in a slash, so the names are simply appended; the files are saved flat in `work`
  // under their last part, as "currver.mf" for the manifest.
  for (const QString& file : {QStringLiteral("update/currver.mf"), QStringLiteral("update/English.html"),
                              QString::fromLatin1(kImage), QString::fromLatin1(kImage) + ".sig"})
    ok = ok && run("curl", {"-sSf", "-o", work + "/" + QFileInfo(file).fileName(), base + file});
  const QString package = work + "/" + kImage;
  // The -rawin option hands openssl the package itself rather than a digest, matching the way
  // main() signs it.
  ok = ok && run("openssl", {"pkeyutl", "-verify", "-pubin", "-inkey", key, "-rawin", "-in", package, "-sigfile",
                             package + ".sig"});
  const QString unpacked = work + "/unpacked";
  QDir().mkpath(unpacked);
  ok = ok && run("tar", {"-xJf", package, "-C", unpacked, "--no-same-owner"});
  // The old folder has to move away first, because QFile::rename refuses a target that exists. All
  // the paths lie under one temporary root, so the swap need not copy the files.
  ok = ok && QFile::rename(application, work + "/old") && QFile::rename(unpacked + "/Tavrinolex", application);
  ok = ok && QDir(work + "/old").removeRecursively();
  const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
  if (!ok) std::fprintf(stderr, "the yardstick's update failed\n");
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  // Has to be set before QApplication is constructed, which is when Qt loads its platform plugin.
  if (qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  QTemporaryDir root;
  // The home and the XDG folders move into the temporary root, so that the update works on the
  // Downloads folder made below and not on the user's own.
  qputenv("HOME", root.path().toUtf8());
  qputenv("XDG_CONFIG_HOME", (root.path() + "/config").toUtf8());
  qputenv("XDG_DATA_HOME", (root.path() + "/data").toUtf8());
  QDir().mkpath(root.path() + "/Downloads");
  const QString served = root.path() + "/served";
  const QString key = root.path() + "/key.pem";
  const QString public_key = root.path() + "/public.pem";
  make_application_folder(root.path() + "/staging/Tavrinolex", "9.0", true);
  // Inherited by the tar started below, whose xz reads it. The fastest preset saves preparation
  // time and costs little size, as the payload does not compress.
  qputenv("XZ_OPT", "-0");
  QDir().mkpath(served);
  if (!run("tar", {"-cJf", served + "/" + kImage, "-C", root.path() + "/staging", "Tavrinolex"})) {
    std::fprintf(stderr, "the package cannot be made\n");
    return 1;
  }
  // A throwaway key pair for this execution: the private half signs the package, the public half
  // goes to openssl and, further down, into the update's settings.
  run("openssl", {"genpkey", "-algorithm", "ed25519", "-out", key});
  run("openssl", {"pkey", "-in", key, "-pubout", "-out", public_key});
  run("openssl", {"pkeyutl", "-sign", "-rawin", "-inkey", key, "-in", served + "/" + kImage, "-out",
                  served + "/" + kImage + ".sig"});
  // The manifest holds the version and the package name around a colon:
  // "9.0:Tavrinolex-9.0.tar.xz". Being above the installed "0.1", the version gives the check
  // something to offer.
  write(served + "/update/currver.mf", QByteArray("9.0:") + kImage);
  write(served + "/update/English.html", "<p>news</p>");

  QProcess server;
  // The server's last argument is the file in which its port appears; the loop below waits up to
  // 10 s for that file.
  server.start("/usr/bin/python3", {TVX_UPDATE_SERVER, served, root.path() + "/port"});
  QElapsedTimer wait;
  wait.start();
  while (!QFile::exists(root.path() + "/port") && wait.elapsed() < 10000) QThread::msleep(20);
  QFile port_file(root.path() + "/port");
  if (!port_file.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "the update server did not start\n");
    return 1;
  }
  const QString base = QStringLiteral("http://127.0.0.1:%1/").arg(QString::fromLatin1(port_file.readAll()));
  QFile public_pem(public_key);
  public_pem.open(QIODevice::ReadOnly);
  platform::UserDefaults defaults(root.path() + "/settings.json");
  // Both addresses lead to the same local server, so that the check and the package download stay
  // on loopback.
  defaults.set(setting::kUpdateBase, base);
  defaults.set(setting::kDownloadBase, base);
  defaults.set(setting::kUpdateKey, QString::fromLatin1(public_pem.readAll()));

  std::vector<double> our_times;
  std::vector<double> their_times;
  for (int i = 0; i < kRuns; ++i) {
    // Every run gets its own old installation, since an update replaces the folder it is given.
    const QString installed = root.path() + QStringLiteral("/ours%1/Tavrinolex").arg(i);
    make_application_folder(installed, "0.1", false);
    // Removes the package of the run before, so that each run has to fetch it again.
    QFile::remove(root.path() + "/Downloads/" + kImage);
    our_times.push_back(ours(defaults, installed));
    // Without a running event loop, processEvents() does not carry out deleteLater(). Doing it
    // here, outside the timing, clears such objects of this run before the next begins.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const QString work = root.path() + QStringLiteral("/theirs%1").arg(i);
    QDir().mkpath(work);
    const QString theirs = work + "/app/Tavrinolex";
    make_application_folder(theirs, "0.1", false);
    their_times.push_back(yardstick(base, work, theirs, public_key));
  }
  server.kill();
  server.waitForFinished();
  const double our = median(our_times);
  const double their = median(their_times);
  std::printf("update of a %lld MB package, check to relaunch (median of %d)\n", kPackageBytes / (qint64{1024} * 1024),
              kRuns);
  std::printf("  ours:                         %.3f s\n", our);
  std::printf("  curl + openssl + tar + mv:    %.3f s\n", their);
  // Below 1 means that our update was the quicker one: 1.5 s against 2.0 s prints 0.75.
  std::printf("  ratio ours / yardstick:       %.2f\n", their > 0 ? our / their : 0.0);
  return 0;
}
