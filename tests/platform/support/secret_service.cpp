// A private session bus with gnome-keyring-daemon, started and stopped by the test.
#include "secret_service.h"

#include <QCoreApplication>
#include <chrono>
#include <cstdlib>

#include "peers/run_program.h"

namespace platform_test {
namespace {

using namespace std::chrono_literals;

// Until the keyring answers with its unlocked default collection.
bool keyring_ready() {
  // dbus-send finds the session bus through DBUS_SESSION_BUS_ADDRESS, which the constructor sets
  // before it polls this.
  const peers::ProgramResult alias =
      peers::run_program({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.secrets",
                          "/org/freedesktop/secrets", "org.freedesktop.Secret.Service.ReadAlias", "string:default"},
                         {}, 5s);
  // Success alone is not enough: the service answers with the path "/" while the alias has no
  // collection, so the login collection's path must appear too.
  return alias.exit_status == 0 && alias.output.find("/collection/login") != std::string::npos;
}

}  // namespace

SecretService::SecretService() : folder_("tvx-keyring-") {
  // Kept as an optional, so that a variable that was unset can be told from one that was empty
  // when it is put back.
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS")) saved_address_ = address;
  bus_ = std::make_unique<PrivateBus>(folder_.path());
  const std::string address = bus_->address();
  // Changes this whole process's environment, so libraries and child programs that look up the
  // session bus from now on find the private one.
  setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);

  const std::filesystem::path runtime = folder_.path() / "run";
  std::filesystem::create_directories(runtime);
  // A runtime directory must be accessible to its owner alone, mode 0700.
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  // The password on stdin makes and unlocks the login keyring.
  keyring_ = std::make_unique<peers::Process>(
      std::vector<std::string>{
          "env", "HOME=" + folder_.path().string(), "XDG_DATA_HOME=" + (folder_.path() / "data").string(),
          "XDG_RUNTIME_DIR=" + runtime.string(), "DBUS_SESSION_BUS_ADDRESS=" + address, "sh", "-c",
          "printf tvx-test | exec gnome-keyring-daemon --foreground --components=secrets --unlock"},
      folder_.path() / "keyring.log");
  wait_until("gnome-keyring-daemon", keyring_ready);
}

SecretService::~SecretService() {
  // The keyring goes first, while its bus still runs; the old address returns only after both are
  // down.
  keyring_->stop();
  bus_.reset();
  if (saved_address_) {
    setenv("DBUS_SESSION_BUS_ADDRESS", saved_address_->c_str(), 1);
  } else {
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
}

// Built on the first call, shared by later callers and destroyed at normal process exit. If the
// constructor throws, the next call tries again.
SecretService& secret_service() {
  static SecretService service;
  return service;
}

// QCoreApplication keeps references to argc and argv, so they are static and outlive this call. An
// application that already exists is left in place, and one made here is never deleted.
void ensure_application() {
  static int argc = 1;
  static char name[] = "tvx-test";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* application = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
  (void)application;
}

}  // namespace platform_test
