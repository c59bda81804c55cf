// Starting and stopping Evolution Data Server's registry and address-book factory on a private bus.
#include "peers/eds_session.h"

#include <cstdlib>
#include <stdexcept>

#include "peers/run_program.h"
#include "private_bus.h"

namespace peers {
namespace {

using namespace std::chrono_literals;

constexpr char kRegistry[] = "/usr/libexec/evolution-source-registry";
constexpr char kFactory[] = "/usr/libexec/evolution-addressbook-factory";
constexpr char kExporter[] = "/usr/libexec/evolution-data-server/addressbook-export";
constexpr char kRegistryName[] = "org.gnome.evolution.dataserver.Sources5";
constexpr char kFactoryName[] = "org.gnome.evolution.dataserver.AddressBook10";
// Each stop() in this file gets this grace time, so ending both services can take twice as long.
constexpr auto kStopGrace = 5s;

// Asks the bus daemon through a new dbus-send process. With --session it finds the bus by
// DBUS_SESSION_BUS_ADDRESS, so the answer concerns the private bus only once the constructor has
// set that variable.
bool NameHasOwner(const std::string& name) {
  const ProgramResult answer =
      run_program({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                   "org.freedesktop.DBus.NameHasOwner", "string:" + name},
                  {}, 5s);
  // A dbus-send that fails counts as "no owner", so a wait for a name to appear just asks again.
  return answer.exit_status == 0 && answer.output.find("boolean true") != std::string::npos;
}

}  // namespace

// The order matters: folder, bus, environment, registry, factory. The variables must be set before
// the first NameHasOwner() call and before a service starts, or they would point to the user's own
// session and home.
EdsSession::EdsSession(Services services) : folder_("tvx-eds-") {
  const std::filesystem::path& root = folder_.path();
  const std::filesystem::path runtime = root / "run";
  std::filesystem::create_directories(runtime);
  // The XDG rules want the runtime directory to be open to its owner alone; this replaces the mode
  // that the umask left.
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  bus_ = std::make_unique<platform_test::PrivateBus>(root);
  const std::vector<std::pair<std::string, std::string>> environment = {{"DBUS_SESSION_BUS_ADDRESS", bus_->address()},
                                                                        {"HOME", root.string()},
                                                                        {"XDG_CONFIG_HOME", (root / "config").string()},
                                                                        {"XDG_DATA_HOME", (root / "data").string()},
                                                                        {"XDG_CACHE_HOME", (root / "cache").string()},
                                                                        {"XDG_RUNTIME_DIR", runtime.string()},
                                                                        {"GSETTINGS_BACKEND", "keyfile"}};
  for (const auto& [name, value] : environment) {
    const char* old = std::getenv(name.c_str());
    // The old value is copied before setenv(), which may invalidate the pointer from getenv(). A
    // nullopt means the variable was not set, which differs from set but empty.
    saved_environment_.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
    setenv(name.c_str(), value.c_str(), 1);
  }
  // With kBusOnly both registry_ and factory_ stay null, which is why the destructor tests them.
  if (services == Services::kBusOnly) return;
  registry_ = std::make_unique<Process>(std::vector<std::string>{kRegistry}, root / "registry.log");
  // The factory is started only when the registry owns its name.
  platform_test::wait_until(kRegistryName, [] { return NameHasOwner(kRegistryName); });
  StartFactory();
}

// Takes things down in reverse: the factory, the registry, the bus they talk over, then the
// environment. The temporary folder goes last, as a member, when nothing writes its logs there any
// more.
EdsSession::~EdsSession() {
  if (factory_) factory_->stop(kStopGrace);
  if (registry_) registry_->stop(kStopGrace);
  bus_.reset();
  for (const auto& [name, value] : saved_environment_) {
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      // A variable that was not set before is removed again, not left as an empty text.
      unsetenv(name.c_str());
    }
  }
}

// Needs a running factory: factory_ is used without a test, so call it neither on a bus-only
// session nor twice in a row.
void EdsSession::StopFactory() {
  factory_->stop(kStopGrace);
  factory_.reset();
  // Waits until the bus has dropped the name; otherwise the wait in StartFactory() could be
  // satisfied by the old owner.
  platform_test::wait_until("the factory's end", [] { return !NameHasOwner(kFactoryName); });
}

// The counter goes up before it is used, so the first run writes factory1.log and the one after a
// StopFactory() writes factory2.log, leaving the earlier log intact.
void EdsSession::StartFactory() {
  // Without --keep-running it leaves 10 s after its last client, and nothing on this bus would start it again.
  factory_ = std::make_unique<Process>(std::vector<std::string>{kFactory, "--keep-running"},
                                       folder_.path() / ("factory" + std::to_string(++factory_starts_) + ".log"));
  platform_test::wait_until(kFactoryName, [] { return NameHasOwner(kFactoryName); });
}

std::string EdsSession::Peer(const std::vector<std::string>& arguments) const {
  std::vector<std::string> argv = {"/usr/bin/python3", TVX_EDS_PEER};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  ProgramResult result = run_program(argv, {}, 120s);
  // The script's output becomes part of the exception text, so a failing test shows what the
  // script said.
  if (result.exit_status != 0) throw std::runtime_error("eds_peer.py failed: " + result.output);
  while (!result.output.empty() && result.output.back() == '\n') result.output.pop_back();
  return result.output;
}

std::string EdsSession::Export() const {
  const ProgramResult result = run_program({kExporter, "--format=vcard"}, {}, 120s);
  // The exporter takes a book without contacts for one it could not load.
  if (result.exit_status != 0 &&
      result.output.find("Couldn't load addressbook correctly!!!! NULL") != std::string::npos)
    return {};
  // Comes after the test for an empty book, because that case also ends with a nonzero status and
  // would throw here.
  if (result.exit_status != 0) throw std::runtime_error("addressbook-export failed: " + result.output);
  return result.output;
}

}  // namespace peers

// libedataserver's registry keeps its object manager on a thread of its own for the life of the process. GLib has no
// frame pointers, so only the slow unwinder sees which call made a leak.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
// LeakSanitizer drops a leak when a frame of its allocation stack matches this name, so the
// suppression depends on the complete stacks that the option above asks for.
extern "C" const char* __lsan_default_suppressions() { return "leak:e_dbus_object_manager_client_new_for_bus_sync\n"; }
