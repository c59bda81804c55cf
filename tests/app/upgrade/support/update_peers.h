// The peers of the update tests: the Python update server (HTTP, or HTTPS with a test CA made at test time), an
// Ed25519 key pair made by openssl with packages signed by it, stand-in application folders, and a recording
// org.freedesktop.FileManager1 on a private bus.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "peers/process.h"
#include "peers/temp_dir.h"
#include "private_bus.h"

namespace upgrade_test {

// A certificate authority and a certificate for 127.0.0.1 signed by it, made with openssl.
struct TestCa {
  explicit TestCa(const std::filesystem::path& folder);
  std::filesystem::path ca_certificate;
  std::filesystem::path certificate;
  std::filesystem::path key;
};

class UpdateServer {
 public:
  // Serves `root`; over HTTPS with the CA's certificate when given. Throws when it is not up within a few seconds.
  explicit UpdateServer(const std::filesystem::path& root, const TestCa* tls = nullptr);
  // "http://127.0.0.1:<port>/" (or https).
  std::string base() const { return base_; }
  // How many requests asked for paths holding `part`.
  int requests_for(const std::string& part) const;

 private:
  peers::TempDir folder_{"tvx-updsrv-"};
  std::string base_;
  std::unique_ptr<peers::Process> server_;
};

// An Ed25519 key pair of the test.
class SigningKey {
 public:
  SigningKey();
  // The public key, PEM.
  std::string public_pem() const;
  // Writes the signature of `file` to `file` plus ".sig".
  void sign(const std::filesystem::path& file) const;

 private:
  peers::TempDir folder_{"tvx-updkey-"};
};

// A stand-in application folder at `folder`: Contents/Info.json with the bundle identifier and version, the program
// "tavrinolex" (a script) and a resource file.
void make_application_folder(const std::filesystem::path& folder, const std::string& version,
                             const std::string& identifier = "com.qelm.Tavrinolex");
// `tar [options] -cJf archive -C parent name`.
void make_package(const std::filesystem::path& parent, const std::string& name, const std::filesystem::path& archive,
                  const std::vector<std::string>& options = {});
// Every file, folder and link below `folder` by its relative path, with the file's bytes: equal trees, equal maps.
std::map<std::string, std::string> tree_contents(const std::filesystem::path& folder);
void write_file(const std::filesystem::path& path, const std::string& bytes);
std::string read_file(const std::filesystem::path& path);

// Answers ShowItems on a private session bus and records the addresses it was given.
class FileManagerStandIn : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

 public:
  FileManagerStandIn();
  ~FileManagerStandIn() override;
  // A connection of the code under test to the same bus.
  QDBusConnection client_bus() const;
  const QStringList& shown() const { return shown_; }

 public Q_SLOTS:
  void ShowItems(const QStringList& uris, const QString& startup_id);

 private:
  peers::TempDir folder_{"tvx-fm1-"};
  std::unique_ptr<platform_test::PrivateBus> bus_;
  QStringList shown_;
};

}  // namespace upgrade_test
