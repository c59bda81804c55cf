/*
 * Gives the update tests real counterparts to work against: child processes run openssl, tar and a
 * Python web server, and a D-Bus object answers as a file manager would. A package is made in a
 * fixed order: build the application folder, pack it, then sign the finished archive, because the
 * signature covers the archive's bytes and lands beside it. Keys, the server's log and its port
 * file sit in a temporary folder of the object that uses them. A helper program that fails ends
 * the setup with an exception.
 */
#include "update_peers.h"

#include <QDBusConnectionInterface>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "peers/run_program.h"

namespace upgrade_test {
namespace {

namespace fs = std::filesystem;

void must_run(const std::vector<std::string>& argv) {
  const peers::ProgramResult result = peers::run_program(argv);
  if (result.exit_status != 0) throw std::runtime_error(argv[0] + " failed: " + result.output);
}

const QString kServerConnection = QStringLiteral("tvx-fm1-server");
const QString kClientConnection = QStringLiteral("tvx-fm1-client");

}  // namespace

void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A file that cannot be opened reads as an empty string, so a failure message can quote a log that
// may not exist yet.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The folder must exist beforehand: openssl writes into it before write_file could create it.
TestCa::TestCa(const fs::path& folder)
    : ca_certificate(folder / "ca.pem"), certificate(folder / "server.pem"), key(folder / "server.key") {
  const fs::path ca_key = folder / "ca.key";
  const fs::path request = folder / "server.csr";
  const fs::path extensions = folder / "server.ext";
  must_run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key.string(), "-out",
            ca_certificate.string(), "-days", "2", "-subj", "/CN=Tavrinolex test CA"});
  must_run({"openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", key.string(), "-out", request.string(),
            "-subj", "/CN=127.0.0.1"});
  // TLS clients match an IP address against subjectAltName, so the common name alone would not do.
  // The signing step below takes the extension from this file, not from the request.
  write_file(extensions, "subjectAltName=IP:127.0.0.1\n");
  must_run({"openssl", "x509", "-req", "-in", request.string(), "-CA", ca_certificate.string(), "-CAkey",
            ca_key.string(), "-CAcreateserial", "-out", certificate.string(), "-days", "2", "-extfile",
            extensions.string()});
}

UpdateServer::UpdateServer(const fs::path& root, const TestCa* tls) {
  const fs::path port_file = folder_.path() / "port";
  std::vector<std::string> command = {"/usr/bin/python3", TVX_UPDATE_SERVER, root.string(), port_file.string()};
  if (tls != nullptr) {
    command.push_back(tls->certificate.string());
    command.push_back(tls->key.string());
  }
  server_ = std::make_unique<peers::Process>(command, folder_.path() / "server.log");
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The port file's appearance means the server is up. A server that exits early ends the wait at
  // once instead of after ten seconds.
  while (!fs::exists(port_file)) {
    if (std::chrono::steady_clock::now() > end || !server_->running())
      throw std::runtime_error("the update server did not start: " + read_file(folder_.path() / "server.log"));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The file's text goes into the address unchanged, so it must hold the bare port with no line
  // end.
  base_ = std::string(tls != nullptr ? "https" : "http") + "://127.0.0.1:" + read_file(port_file) + "/";
}

// Counts log lines that begin with "GET " and hold `part` anywhere, so "currver.mf" matches "GET
// /update/currver.mf". The log is read from its start on each call.
int UpdateServer::requests_for(const std::string& part) const {
  std::ifstream log(folder_.path() / "server.log");
  int count = 0;
  for (std::string line; std::getline(log, line);)
    if (line.rfind("GET ", 0) == 0 && line.find(part) != std::string::npos) ++count;
  return count;
}

SigningKey::SigningKey() {
  must_run({"openssl", "genpkey", "-algorithm", "ed25519", "-out", (folder_.path() / "key.pem").string()});
  must_run({"openssl", "pkey", "-in", (folder_.path() / "key.pem").string(), "-pubout", "-out",
            (folder_.path() / "public.pem").string()});
}

std::string SigningKey::public_pem() const { return read_file(folder_.path() / "public.pem"); }

// Ed25519 signs the message itself, hence -rawin. Signing again overwrites the ".sig", which is
// how a test swaps in another key's signature.
void SigningKey::sign(const fs::path& file) const {
  must_run({"openssl", "pkeyutl", "-sign", "-rawin", "-inkey", (folder_.path() / "key.pem").string(), "-in",
            file.string(), "-out", file.string() + ".sig"});
}

void make_application_folder(const fs::path& folder, const std::string& version, const std::string& identifier) {
  write_file(folder / "Contents" / "Info.json",
             "{\"CFBundleIdentifier\": \"" + identifier +
                 "\", \"CFBundleName\": \"Tavrinolex\", \"CFBundleLevelVersion\": \"" + version + "\"}\n");
  write_file(folder / "Contents" / "Resources" / "notes.txt", "version " + version + "\n");
  write_file(folder / "tavrinolex", "#!/bin/sh\necho " + version + "\n");
  // A newly written file has no execute bit; mode 0744 lets the tests run the script and read the
  // version it prints.
  fs::permissions(folder / "tavrinolex", fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

void make_package(const fs::path& parent, const std::string& name, const fs::path& archive,
                  const std::vector<std::string>& options) {
  std::vector<std::string> command = {"tar"};
  command.insert(command.end(), options.begin(), options.end());
  // -C makes the entries start at `name`, as in "Tavrinolex/tavrinolex", without the staging path.
  command.insert(command.end(), {"-cJf", archive.string(), "-C", parent.string(), name});
  must_run(command);
}

std::map<std::string, std::string> tree_contents(const fs::path& folder) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(entry.path(), folder).string();
    // is_regular_file() follows links, so links have to be tested first.
    if (entry.is_symlink()) {
      tree[name] = "link:" + fs::read_symlink(entry.path()).string();
    } else if (entry.is_regular_file()) {
      tree[name] = read_file(entry.path());
    } else {
      tree[name] = "folder";
    }
  }
  return tree;
}

FileManagerStandIn::FileManagerStandIn() : bus_(std::make_unique<platform_test::PrivateBus>(folder_.path())) {
  const QString address = QString::fromStdString(bus_->address());
  QDBusConnection server = QDBusConnection::connectToBus(address, kServerConnection);
  QDBusConnection::connectToBus(address, kClientConnection);
  // The object is registered before the service name, so whoever sees the name can already call
  // ShowItems.
  if (!server.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), this, QDBusConnection::ExportAllSlots) ||
      !server.registerService(QStringLiteral("org.freedesktop.FileManager1")))
    throw std::runtime_error("the file manager stand-in cannot register");
}

FileManagerStandIn::~FileManagerStandIn() {
  // Runs before the members are destroyed, so both connections close while the private bus still
  // exists.
  QDBusConnection::disconnectFromBus(kClientConnection);
  QDBusConnection::disconnectFromBus(kServerConnection);
}

QDBusConnection FileManagerStandIn::client_bus() const { return QDBusConnection(kClientConnection); }

void FileManagerStandIn::ShowItems(const QStringList& uris, const QString& /*startup_id*/) { shown_ += uris; }

}  // namespace upgrade_test
